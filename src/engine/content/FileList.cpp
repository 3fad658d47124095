/*
 * Writes and reads the lines of files.txt. Both readers walk the body through ForEachLine and cut
 * each line with Split; the server's reader throws on a malformed line, while the package's reader
 * passes over lines it cannot use. In the server's list a path that UnsafePathReason refuses only
 * moves its line to the skipped ones, so the remaining files are still returned.
 */
#include "engine/content/FileList.h"

namespace engine::content {

namespace {

// Calls fn(lineNumber, line) for every non-empty line.
template <class F>
void ForEachLine(std::string_view body, F&& fn) {
  int number = 0;
  size_t start = 0;
  // The bound includes the size itself: after a final line feed the empty rest is looked at once
  // and dropped. Empty lines are counted but not passed on, so "a\n\nb" gives (1, "a") and (3,
  // "b").
  while (start <= body.size()) {
    size_t at = body.find('\n', start);
    std::string_view line = body.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    ++number;
    if (!line.empty()) fn(number, line);
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
}

// `hex` digits 0-9, a-f or A-F, exactly `digits` of them.
bool IsHexDigest(std::string_view hex, size_t digits) {
  if (hex.size() != digits) return false;
  for (char c : hex)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

// The fields are joined without escaping, so the path and digests must hold no "|" or line feed.
std::string FilesListLine(std::string_view path, std::string_view md5, uint64_t size, std::string_view sha256) {
  std::string line(path);
  line += '|';
  line += md5;
  line += '|';
  line += std::to_string(size);
  line += '|';
  line += sha256;
  line += '\n';
  return line;
}

std::string UnsafePathReason(std::string_view path) {
  path = AsciiTrim(path);
  if (path.empty()) return "empty path";
  if (path.find('\0') != std::string_view::npos) return "NUL byte in path";
  if (path.front() == '/') return "absolute path";
  // Only a whole step counts: "a/../b" is refused, "a..b/c" is not.
  for (std::string_view step : Split(path, '/'))
    if (step == "..") return "\"..\" step in path";
  return {};
}

FileList ReadServerFileList(std::string_view body, std::string_view fileName) {
  FileList list;
  ForEachLine(body, [&](int number, std::string_view line) {
    auto fail = [&](const std::string& why) {
      throw FormatError(std::string(fileName) + " line " + std::to_string(number) + ": " + why);
    };
    auto fields = Split(line, '|');
    if (fields.size() < 3) fail("fewer than three fields in \"" + Excerpt(line) + "\"");
    auto size = ParseDecimal<int64_t>(fields[2]);
    if (!size || *size < 0) fail("size \"" + Excerpt(fields[2]) + "\" is not a byte count");
    // The digests name files (the resume file carries the MD5): only hexadecimal digits.
    if (!IsHexDigest(AsciiTrim(fields[1]), 32)) fail("MD5 \"" + Excerpt(fields[1]) + "\" is not 32 hexadecimal digits");
    const std::string_view sha256 = fields.size() > 3 ? AsciiTrim(fields[3]) : std::string_view();
    if (!sha256.empty() && !IsHexDigest(sha256, 64))
      fail("SHA-256 \"" + Excerpt(fields[3]) + "\" is not 64 hexadecimal digits");
    // Tested after the size and digests, so a malformed line throws even if its path would be
    // skipped.
    std::string reason = UnsafePathReason(fields[0]);
    if (!reason.empty()) {
      list.skipped.push_back({number, std::string(fields[0]), std::move(reason)});
      return;
    }
    ListedFile f;
    f.path = fields[0];
    f.md5 = fields[1];
    f.size = *size;
    f.sha256 = sha256;
    f.line = number;
    list.files.push_back(std::move(f));
  });
  return list;
}

PackageDigests ReadPackageFileList(std::string_view body) {
  PackageDigests digests;
  ForEachLine(body, [&](int, std::string_view line) {
    auto fields = Split(line, '|');
    if (fields.size() < 2) return;
    // emplace leaves an existing key alone, which makes the first line of a repeated path win.
    digests.emplace(std::string(fields[0]), std::string(fields[1]));
  });
  return digests;
}

}  // namespace engine::content
