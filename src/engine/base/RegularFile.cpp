/*
 * Reads regular files under a byte limit, in three layers. The reader opens the descriptor, checks
 * its type and size, and counts the bytes of each read; the stream buffer refills one fixed block
 * from it; the free functions drain that buffer piece by piece. Failures at any layer surface as
 * FileReadError, so a caller may already have consumed some pieces when one is thrown.
 */
#include "engine/base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace engine {

namespace {

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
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

RegularFileReader::RegularFileReader(std::string path, size_t limit) : path_(std::move(path)), limit_(limit) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. It has no
  // effect on the reads of a regular file.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) throw FileReadError(path_, CannotRead(errno));
  // The destructor does not run for an object whose constructor throws, so this guard closes the
  // descriptor if a check below fails.
  FdCloser closer{fd_};
  struct stat info {};
  if (::fstat(fd_, &info) != 0) throw FileReadError(path_, CannotRead(errno));
  if (std::string why = NotRegular(info.st_mode); !why.empty()) throw FileReadError(path_, why);
  // A file of exactly the limit passes. The check is made on the open descriptor, so it concerns
  // the very file that will be read.
  if (static_cast<uint64_t>(info.st_size) > limit_) throw FileReadError(path_, TooLarge(limit_));
  size_ = static_cast<uint64_t>(info.st_size);
  closer.fd = -1;  // kept open from here on
}

RegularFileReader::~RegularFileReader() { ::close(fd_); }

size_t RegularFileReader::Read(char* into, size_t capacity) {
  for (;;) {
    ssize_t n = ::read(fd_, into, capacity);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileReadError(path_, CannotRead(errno));
    // The file may grow while it is read; the limit holds for what is read.
    read_ += static_cast<size_t>(n);
    if (read_ > limit_) throw FileReadError(path_, TooLarge(limit_));
    return static_cast<size_t>(n);
  }
}

RegularFileBuffer::RegularFileBuffer(const std::string& path, size_t limit)
    : reader_(path, limit), buffer_(size_t{1} << 18) {
  // An empty get area makes the first access call underflow.
  setg(buffer_.data(), buffer_.data(), buffer_.data());
}

RegularFileBuffer::int_type RegularFileBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  size_t n = reader_.Read(buffer_.data(), buffer_.size());
  if (n == 0) return traits_type::eof();
  setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
  return traits_type::to_int_type(*gptr());
}

std::string_view RegularFileBuffer::NextPiece() {
  // Returns at once when bytes are still unread, so a piece may be the rest of a block that a
  // parser began.
  if (underflow() == traits_type::eof()) return {};
  std::string_view piece(gptr(), static_cast<size_t>(egptr() - gptr()));
  // Marks the piece as consumed. It still points into the buffer, so the view holds only until the
  // next refill.
  setg(egptr(), egptr(), egptr());
  return piece;
}

void ReadRegularFileInPieces(const std::string& path, size_t limit,
                             const std::function<void(std::string_view)>& consume) {
  RegularFileBuffer file(path, limit);
  // An empty piece can only mean the end of the file, as underflow never leaves an empty area
  // otherwise.
  for (std::string_view piece = file.NextPiece(); !piece.empty(); piece = file.NextPiece()) consume(piece);
}

std::string ReadRegularFile(const std::string& path, size_t limit) {
  std::string bytes;
  ReadRegularFileInPieces(path, limit, [&](std::string_view piece) { bytes.append(piece); });
  return bytes;
}

}  // namespace engine
