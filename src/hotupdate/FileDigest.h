#pragma once
// Digests of content files and texts (OpenSSL): MD5 and SHA-256 as lower-case hex,
// a file read once for both.
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

namespace GameHost::hotupdate {

struct FileDigests {
  std::string md5;
  std::string sha256;  // empty unless asked for
};

// Raises std::runtime_error naming the file when it cannot be read. `cancel`, when
// given and set, ends the read early with an error.
FileDigests DigestFile(const std::filesystem::path& file, bool withSha256,
                       const std::atomic<bool>* cancel = nullptr);

std::string Sha256Hex(std::string_view bytes);

// True when `expectedHex` (any letter case, surrounding white space allowed) is the
// SHA-256 of the bytes / of the file.
bool Sha256Matches(std::string_view bytes, std::string_view expectedHex);
// A computed lower-case hex digest against an expected one (any case, white space around).
bool SameHexDigest(std::string_view actual, std::string_view expected);
bool FileSha256Matches(const std::filesystem::path& file, std::string_view expectedHex);

}  // namespace GameHost::hotupdate
