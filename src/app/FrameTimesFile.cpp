#include "app/FrameTimesFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace app {

namespace {

std::string CannotWrite(const std::string& path, const std::string& why) {
  return "cannot write " + path + ": " + why;
}

}  // namespace

FrameTimesFile::FrameTimesFile(const std::string& path) : path_(path) {
  // No O_TRUNC: the kind is checked before anything is changed. O_NONBLOCK makes the open
  // of a FIFO fail (no reader) or return at once instead of waiting for a reader.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd_ < 0) {
    const int error = errno;
    // A FIFO without a reader fails with ENXIO, which would say nothing useful.
    struct stat info {};
    const bool special = ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
    throw std::runtime_error(CannotWrite(path, special ? "not a regular file" : std::strerror(error)));
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd_, 0) != 0) {
    const int error = errno;
    const bool regular = S_ISREG(info.st_mode);
    ::close(fd_);
    fd_ = -1;
    throw std::runtime_error(CannotWrite(path, regular ? std::strerror(error) : "not a regular file"));
  }
  // Back to blocking writes: a regular file never blocks for long, and a short write on
  // a full disk then reports ENOSPC rather than EAGAIN.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

FrameTimesFile::~FrameTimesFile() { Close(); }

bool FrameTimesFile::Fail(int error) {
  if (!failed_) std::fprintf(stderr, "gamehost: %s\n", CannotWrite(path_, std::strerror(error)).c_str());
  failed_ = true;
  return false;
}

bool FrameTimesFile::Write(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::duration work) {
  using namespace std::chrono;
  if (failed_ || fd_ < 0) return false;
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%lld %lld\n",
                              static_cast<long long>(duration_cast<nanoseconds>(start.time_since_epoch()).count()),
                              static_cast<long long>(duration_cast<microseconds>(work).count()));
  for (int done = 0; done < n;) {
    const ssize_t w = ::write(fd_, line + done, static_cast<size_t>(n - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return Fail(w < 0 ? errno : ENOSPC);
    done += static_cast<int>(w);
  }
  return true;
}

bool FrameTimesFile::Close() {
  if (fd_ < 0) return !failed_;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail(errno);
  return !failed_;
}

}  // namespace app
