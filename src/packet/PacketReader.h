#pragma once
// Takes big-endian values from a byte array at a moving position. The reader does
// not copy its input: the bytes must stay alive while it reads them. Every read is
// bounded by the end of the array and fails instead of reading past it.
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "packet/PacketWriter.h"

namespace GameHost {

class PacketReader {
 public:
  // nullopt is a missing array. Reads start at `offset`; `offset + len` must lie in the
  // array, but later reads are bounded by the array's end alone.
  void InitBuffer(std::optional<std::span<const uint8_t>> bs, int32_t offset, int32_t len);

  int32_t Seek() const { return static_cast<int32_t>(seek_); }
  void SetSeek(int32_t seek);
  int32_t Offset() const { return offset_; }
  size_t Remaining() const { return data_.size() - seek_; }
  std::span<const uint8_t> GetArray() const { return data_; }

  int8_t ReadInt8() { return static_cast<int8_t>(Get<uint8_t>()); }
  uint8_t ReadUint8() { return Get<uint8_t>(); }
  int16_t ReadInt16() { return static_cast<int16_t>(Get<uint16_t>()); }
  uint16_t ReadUint16() { return Get<uint16_t>(); }
  int32_t ReadInt32() { return static_cast<int32_t>(Get<uint32_t>()); }
  uint32_t ReadUint32() { return Get<uint32_t>(); }
  int64_t ReadInt64() { return static_cast<int64_t>(Get<uint64_t>()); }
  uint64_t ReadUint64() { return Get<uint64_t>(); }
  bool ReadBool() { return Get<uint8_t>() != 0; }
  float ReadFloat() { return std::bit_cast<float>(Get<uint32_t>()); }
  double ReadDouble() { return std::bit_cast<double>(Get<uint64_t>()); }

  // A 1-, 2- or 4-byte length, then that many bytes as UTF-8 text (invalid sequences
  // become U+FFFD).
  std::string ReadString() { return ReadStringByLength(ReadUint8()); }
  std::string ReadString2() { return ReadStringByLength(ReadUint16()); }
  std::string ReadString4() { return ReadStringByLength(ReadUint32()); }
  std::string ReadStringByLength(uint64_t len);
  // A 1-, 2- or 4-byte length, then a copy of that many bytes; nullopt for length 0.
  std::optional<std::vector<uint8_t>> ReadBuffer() { return CopyBuffer(ReadUint8()); }
  std::optional<std::vector<uint8_t>> ReadBuffer2() { return CopyBuffer(ReadUint16()); }
  std::optional<std::vector<uint8_t>> ReadBuffer4() { return CopyBuffer(ReadUint32()); }
  // `size` bytes, least significant first; byte i lands at bit 8 * (i % 8).
  uint64_t ReadUintByLength(uint64_t size);

  // The next `n` bytes in place, without copying.
  std::span<const uint8_t> ReadBytes(uint64_t n) {
    const uint8_t* p = Take(n);
    return {p, static_cast<size_t>(n)};
  }

 private:
  const uint8_t* Take(uint64_t n) {
    if (n > data_.size() - seek_) PastEnd(n);
    const uint8_t* p = data_.data() + seek_;
    seek_ += static_cast<size_t>(n);
    return p;
  }
  template <class T>
  T Get() {
    T x;
    std::memcpy(&x, Take(sizeof(T)), sizeof(T));
    return ToBigEndian(x);
  }
  std::optional<std::vector<uint8_t>> CopyBuffer(uint64_t n);
  [[noreturn]] void PastEnd(uint64_t n) const;

  std::span<const uint8_t> data_;
  size_t seek_ = 0;
  int32_t offset_ = 0;
};

}  // namespace GameHost
