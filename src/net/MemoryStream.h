#pragma once
// A growable in-memory byte stream with a position, as the framing code reads and
// writes it: writes go at the position and extend the length, reads advance the
// position. Not thread-safe; one connection's reassembly owns one.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace GameHost {

class MemoryStream {
 public:
  size_t Length() const { return length_; }
  size_t Position() const { return position_; }
  size_t Remaining() const { return length_ - position_; }
  // Moves the position; a position past the end is clamped to the end.
  void Seek(size_t position) { position_ = position < length_ ? position : length_; }
  // Cuts or extends the stream (new bytes are zero); the position stays inside.
  void SetLength(size_t length);
  void Write(const uint8_t* bytes, size_t count);
  void WriteByte(uint8_t b) { Write(&b, 1); }
  // Copies up to `count` bytes from the position; returns how many were read.
  size_t Read(uint8_t* out, size_t count);
  // The next byte, or -1 at the end.
  int ReadByte();
  const uint8_t* Data() const { return storage_.data(); }
  // Drops everything, storage included.
  void Close();

 private:
  void Reserve(size_t needed);
  std::vector<uint8_t> storage_;
  size_t length_ = 0;
  size_t position_ = 0;
};

}  // namespace GameHost
