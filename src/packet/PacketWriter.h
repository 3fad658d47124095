#pragma once
// Appends big-endian values to one fixed buffer that never grows. Nothing is
// allocated per write; only ToArray copies the result out.
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "packet/PacketDefine.h"

namespace GameHost {

// Big-endian conversion of an unsigned integer (its own inverse).
template <class T>
constexpr T ToBigEndian(T x) {
  static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
  if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1) return x;
  else if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(x));
  else if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(x));
  else return static_cast<T>(__builtin_bswap64(x));
}

class PacketWriter {
 public:
  static constexpr int32_t kDefaultSize = 65536;

  PacketWriter();
  // Writes into the caller's storage, which must outlive the writer and not be empty.
  explicit PacketWriter(std::span<uint8_t> buf);
  PacketWriter(const PacketWriter&) = delete;
  PacketWriter& operator=(const PacketWriter&) = delete;

  int32_t Seek() const { return seek_; }
  void SetSeek(int32_t seek);
  int32_t Length() const { return length_; }
  int32_t Capacity() const { return static_cast<int32_t>(buf_.size()); }

  // Range-checked small integers (the checks give the codec's range messages).
  void WriteInt8(int64_t x);
  void WriteUint8(int64_t x);
  void WriteInt16(int64_t x);
  void WriteUint16(int64_t x);

  void WriteInt32(int32_t x) { Put(static_cast<uint32_t>(x)); }
  void WriteUint32(uint32_t x) { Put(x); }
  void WriteInt64(int64_t x) { Put(static_cast<uint64_t>(x)); }
  void WriteUint64(uint64_t x) { Put(x); }
  void WriteBool(bool x) { Put(static_cast<uint8_t>(x ? 1 : 0)); }
  void WriteFloat(float x) { Put(std::bit_cast<uint32_t>(x)); }
  void WriteDouble(double x) { Put(std::bit_cast<uint64_t>(x)); }

  // Length-prefixed byte arrays (1, 2 or 4 length bytes); nullopt is a missing array,
  // written as a zero length.
  void WriteBuffer(std::optional<std::span<const uint8_t>> bs) { WritePrefixed(1, bs); }
  void WriteBuffer2(std::optional<std::span<const uint8_t>> bs) { WritePrefixed(2, bs); }
  void WriteBuffer2(std::span<const uint8_t> bs, int32_t offset, int32_t count);
  void WriteBuffer4(std::optional<std::span<const uint8_t>> bs) { WritePrefixed(4, bs); }
  void WriteString(std::optional<std::string_view> x) { WritePrefixed(1, AsBytes(x)); }
  void WriteString2(std::optional<std::string_view> x) { WritePrefixed(2, AsBytes(x)); }
  void WriteString4(std::optional<std::string_view> x) { WritePrefixed(4, AsBytes(x)); }
  // `len` bytes of `bs` from `offset`, without a length.
  void Write(std::span<const uint8_t> bs, int32_t offset, int32_t len);

  // Base-128 groups, least significant first; signed forms write the bit pattern.
  void WriteVarLenUint32(uint32_t x) { WriteVarLen(x); }
  void WriteVarLenUint64(uint64_t x) { WriteVarLen(x); }
  void WriteVarLenInt32(int32_t x) { WriteVarLen(static_cast<uint32_t>(x)); }
  void WriteVarLenInt64(int64_t x) { WriteVarLen(static_cast<uint64_t>(x)); }
  void WriteVarLenBuffer(std::optional<std::span<const uint8_t>> bs);
  void WriteVarLenString(std::optional<std::string_view> x) { WriteVarLenBuffer(AsBytes(x)); }

  // The first Length bytes as a new array, then an empty writer; nullopt (and no
  // change) when nothing was written.
  std::optional<std::vector<uint8_t>> ToArray();
  // The whole internal buffer.
  std::span<uint8_t> GetArray() { return buf_; }
  // The first Length bytes, without copying.
  std::span<const uint8_t> Written() const { return {buf_.data(), static_cast<size_t>(length_)}; }
  void Reset() { seek_ = length_ = 0; }

 private:
  // Returns where `n` bytes go, or fails when they do not fit; nothing is written then.
  uint8_t* Reserve(size_t n) {
    if (n > buf_.size() - static_cast<size_t>(seek_)) Overflow(n);
    return buf_.data() + seek_;
  }
  void Advance(size_t n) {
    seek_ += static_cast<int32_t>(n);
    if (seek_ > length_) length_ = seek_;
  }
  template <class T>
  void Put(T x) {
    x = ToBigEndian(x);
    std::memcpy(Reserve(sizeof(T)), &x, sizeof(T));
    Advance(sizeof(T));
  }
  template <class T>
  void WriteVarLen(T x);
  void WritePrefixed(int lengthBytes, std::optional<std::span<const uint8_t>> bs);
  [[noreturn]] void Overflow(size_t n) const;

  static std::optional<std::span<const uint8_t>> AsBytes(std::optional<std::string_view> x) {
    if (!x) return std::nullopt;
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(x->data()), x->size());
  }

  std::vector<uint8_t> own_;
  std::span<uint8_t> buf_;
  int32_t seek_ = 0;
  int32_t length_ = 0;
};

}  // namespace GameHost
