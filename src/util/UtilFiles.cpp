// Reading files as text.
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "util/UnicodeText.h"
#include "util/Util.h"

namespace GameHost {

namespace {

struct ByteOrderMark {
  std::string_view bytes;
  int unitSize;  // 1: UTF-8, 2: UTF-16, 4: UTF-32
  bool bigEndian;
};

// Longest first: the UTF-32 LE mark begins with the UTF-16 LE one.
constexpr ByteOrderMark kMarks[] = {
    {std::string_view("\xFF\xFE\x00\x00", 4), 4, false},
    {std::string_view("\x00\x00\xFE\xFF", 4), 4, true},
    {std::string_view("\xEF\xBB\xBF", 3), 1, false},
    {std::string_view("\xFF\xFE", 2), 2, false},
    {std::string_view("\xFE\xFF", 2), 2, true},
};

}  // namespace

std::string Util::DecodeText(std::string_view bytes) {
  for (const ByteOrderMark& mark : kMarks) {
    if (!bytes.starts_with(mark.bytes)) continue;
    std::string_view body = bytes.substr(mark.bytes.size());
    if (mark.unitSize == 2) return unicode::Utf16ToUtf8(body, mark.bigEndian);
    if (mark.unitSize == 4) return unicode::Utf32ToUtf8(body, mark.bigEndian);
    return unicode::SanitizeUtf8(body);
  }
  return unicode::SanitizeUtf8(bytes);
}

std::string Util::GetFileText(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("GetFileText: could not open '" + path + "': " + std::strerror(errno));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      throw std::runtime_error("GetFileText: could not read '" + path + "': " + std::strerror(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return DecodeText(bytes);
}

}  // namespace GameHost
