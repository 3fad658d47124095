#pragma once
// The file list "files.txt": one line per content file below StreamingAssets,
// "path|md5|size|sha256\n", sorted by the bytes of the path, written by the packer and
// read by the update (the server's list and the package's own copy). Its optional
// signature "files.txt.sig" is an Ed25519 signature over the list's exact bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/content/FormatText.h"

namespace engine::content {

inline constexpr const char* kFileListName = "files.txt";
inline constexpr const char* kFileListSignatureName = "files.txt.sig";
// A signature file no real signature reaches; a longer answer is a failed request.
inline constexpr int64_t kMaxSignatureBytes = int64_t{64} << 10;

// One files.txt line, line feed included: "path|md5|size|sha256".
std::string FilesListLine(std::string_view path, std::string_view md5, uint64_t size, std::string_view sha256);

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
// FormatError (naming the file and line). A path that is empty, absolute, has a ".."
// step or a NUL byte is skipped.
FileList ReadServerFileList(std::string_view body, std::string_view fileName = kFileListName);

// The package's list: only the first two fields are read; the first line of a path
// wins. Lines without a "|" are ignored.
using PackageDigests = std::unordered_map<std::string, std::string>;
PackageDigests ReadPackageFileList(std::string_view body);

// Why a listed path may not be used (it would leave the content root), or empty.
std::string UnsafePathReason(std::string_view path);

}  // namespace engine::content
