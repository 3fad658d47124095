#pragma once
// Readers of the package server's lists: the URL list "UrlConfig.xml", the version file
// "version.txt" and the file list "files.txt". Each is a pure function of the text it is
// given; a malformed text raises UpdateInputError whose message names the file, and the
// update flow treats that like a failed request.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/AsciiText.h"  // AsciiTrim: the white space the lists' fields are read without

namespace GameHost::hotupdate {

// Sizes no real list of its kind reaches; a longer answer is a failed request (and is
// never parsed on the game thread). "files.txt" itself is read off the game thread.
inline constexpr int64_t kMaxUrlConfigBytes = int64_t{1} << 20;
inline constexpr int64_t kMaxVersionFileBytes = int64_t{64} << 10;
inline constexpr int64_t kMaxSignatureBytes = int64_t{64} << 10;

class UpdateInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- UrlConfig.xml ----

struct UrlEntry {
  std::string packageName;
  std::string hotUpdateUrl;
  std::string apkUrl;
  bool hasBothAddresses = true;  // both attributes present (their values may be empty)
};

// The children of the "UrlConfig" element in document order. Raises on text that is
// not well-formed XML, a missing "UrlConfig" document element, a child that is not an
// element, or a child without "packageName".
std::vector<UrlEntry> ParseUrlConfig(std::string_view xml);

// The first entry whose "packageName" is exactly `packageName`; nullptr when none.
const UrlEntry* FindUrlEntry(const std::vector<UrlEntry>& entries, std::string_view packageName);

// The addresses the update flow keeps for the process.
struct UrlList {
  std::string hotUpdateUrl;
  std::string apkUrl;
};

// Updates `list` from the entries: the application's own entry first; when after that
// either address is still empty, the first "publish" entry. An entry that is used must
// carry both "hotUpdateUrl" and "apkUrl" attributes (raises otherwise). Returns the
// entries used, in the order they were applied (for the flow's log lines).
std::vector<const UrlEntry*> ApplyUrlConfig(const std::vector<UrlEntry>& entries, std::string_view packageName,
                                            UrlList& list);

// ---- version.txt ----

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

// ---- files.txt ----

struct ListedFile {
  std::string path;    // the first field, unchanged (the download address uses it as listed)
  std::string md5;     // the second field, unchanged
  int64_t size = 0;    // the third field
  std::string sha256;  // the fourth field trimmed, empty when absent
  int line = 0;        // 1-based line number in the list
};

struct FileList {
  std::vector<ListedFile> files;  // in list order
  struct Skipped {
    int line;
    std::string path;
    std::string reason;
  };
  std::vector<Skipped> skipped;  // lines whose path would leave the content root
};

// The server's list: `path|md5|size[|sha256]` lines separated by line feeds, empty
// lines skipped, fields after the fourth ignored. A line with fewer than three fields,
// a size that is not a non-negative 64-bit decimal, an MD5 (trimmed) that is not 32
// hexadecimal digits or a SHA-256 (trimmed, when not empty) that is not 64 raises
// (naming the file and line). A path that is empty, absolute, has a ".." step or a NUL byte is skipped.
FileList ReadServerFileList(std::string_view body, std::string_view fileName = "files.txt");

// The package's list: only the first two fields are read; the first line of a path
// wins. Lines without a "|" are ignored.
using PackageDigests = std::unordered_map<std::string, std::string>;
PackageDigests ReadPackageFileList(std::string_view body);

// Why a listed path may not be used (it would leave the content root), or empty.
std::string UnsafePathReason(std::string_view path);

}  // namespace GameHost::hotupdate
