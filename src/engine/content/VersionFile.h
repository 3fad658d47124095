#pragma once
// The version file "version.txt": "Version=" and a dotted version, no line end. The
// packer writes it; the update reads the server's, the package's and the data
// directory's copies.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine::content {

inline constexpr const char* kVersionFileName = "version.txt";
// A version file no real one reaches; a longer answer is a failed request.
inline constexpr int64_t kMaxVersionFileBytes = int64_t{64} << 10;

// A version the packer writes: three or more dot-separated decimal numbers of at most
// nine digits each (the reader takes the second and third as 32-bit numbers).
bool IsVersion(std::string_view text);

// The file's bytes for a version: "Version=" + version.
std::string VersionFileText(std::string_view version);

struct ContentVersion {
  std::string text;           // the file's text with every "Version=" removed, trimmed
  int32_t appNumber = 0;      // second dotted number: the application package
  int32_t contentNumber = 0;  // third dotted number: the content
};

enum class VersionFault { None, TooFewParts, NotANumber };

struct VersionRead {
  std::optional<ContentVersion> version;  // set when fault is None
  VersionFault fault = VersionFault::None;
  std::string message;  // names the file when there is a fault
};

// `fileName` only names the source in the message ("server version.txt", a path...).
// The first number and any after the third are not read; the second and third are
// signed 32-bit decimals (surrounding white space allowed).
VersionRead ReadVersionText(std::string_view body, std::string_view fileName);

}  // namespace engine::content
