#include "engine/base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace engine {

namespace {

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

std::string CannotRead(int error) { return std::string("cannot be read (") + std::strerror(error) + ")"; }

// Why a file of this mode is not read; empty for a regular file.
std::string NotRegular(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return CannotRead(EISDIR);
  const char* kind = S_ISFIFO(mode) ? "a FIFO" : S_ISSOCK(mode) ? "a socket" : "a device";
  return std::string("is ") + kind + ", not a regular file";
}

std::string TooLarge(size_t limit) { return "is larger than " + std::to_string(limit) + " bytes"; }

}  // namespace

void ReadRegularFileInPieces(const std::string& path, size_t limit,
                             const std::function<void(std::string_view)>& consume) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. It has no
  // effect on the reads of a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw FileReadError(path, CannotRead(errno));
  FdCloser closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw FileReadError(path, CannotRead(errno));
  if (std::string why = NotRegular(info.st_mode); !why.empty()) throw FileReadError(path, why);
  if (static_cast<uint64_t>(info.st_size) > limit) throw FileReadError(path, TooLarge(limit));
  // The file may grow while it is read; the limit holds for what is read.
  std::vector<char> buffer(size_t{1} << 18);
  size_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileReadError(path, CannotRead(errno));
    if (n == 0) return;
    total += static_cast<size_t>(n);
    if (total > limit) throw FileReadError(path, TooLarge(limit));
    consume(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
}

std::string ReadRegularFile(const std::string& path, size_t limit) {
  std::string bytes;
  ReadRegularFileInPieces(path, limit, [&](std::string_view piece) { bytes.append(piece); });
  return bytes;
}

}  // namespace engine
