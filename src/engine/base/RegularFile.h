#pragma once
// The one way the host reads a file it is pointed at (settings, device and event files,
// scripts, files the scripts name). Only a regular file within a size limit is read:
// a device such as /dev/zero would never end, a FIFO would block the reader until some
// writer appears, and an endless or huge file would take all memory.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Whole-file reads keep the file in memory: this is their default bound.
inline constexpr size_t kMaxFileBytes = size_t{256} << 20;

// "'<path>' <reason>"; reason() alone is for callers that name the file their own way.
class FileReadError : public std::runtime_error {
 public:
  FileReadError(const std::string& path, const std::string& reason)
      : std::runtime_error("'" + path + "' " + reason), reason_(reason) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// The file's bytes. Throws FileReadError when it cannot be opened or read, is not a
// regular file, or holds more than `limit` bytes.
std::string ReadRegularFile(const std::string& path, size_t limit = kMaxFileBytes);

// The same checks, handing the bytes over piece by piece instead of keeping them.
// Throws FileReadError.
void ReadRegularFileInPieces(const std::string& path, size_t limit,
                             const std::function<void(std::string_view)>& consume);

// The same checks for a reader that pulls the bytes (an archive writer, say): the file
// is opened without blocking and checked at construction, and every Read counts
// against the limit. Throws FileReadError.
class RegularFileReader {
 public:
  RegularFileReader(std::string path, size_t limit);
  ~RegularFileReader();
  RegularFileReader(const RegularFileReader&) = delete;
  RegularFileReader& operator=(const RegularFileReader&) = delete;

  // Up to `capacity` bytes into `into`; 0 at the end of the file.
  size_t Read(char* into, size_t capacity);
  // The size when the file was opened.
  uint64_t size() const { return size_; }

 private:
  std::string path_;
  size_t limit_;
  int fd_ = -1;
  uint64_t size_ = 0;
  size_t read_ = 0;
};

// The file opened with the same checks (FileReadError from the constructor), as a stream
// buffer from which a parser pulls the bytes without the whole file in memory. A read
// that fails or goes past `limit` bytes throws FileReadError out of the reading call.
class RegularFileBuffer : public std::streambuf {
 public:
  RegularFileBuffer(const std::string& path, size_t limit);

  // The next bytes, taken from the buffer; empty at the end of the file.
  std::string_view NextPiece();

 protected:
  int_type underflow() override;

 private:
  RegularFileReader reader_;
  std::vector<char> buffer_;
};

}  // namespace engine
