/*
 * Implements the writes into a fixed buffer. A write claims its room at `seek_`, copies its bytes
 * there and then advances; `length_` keeps the furthest position reached, so seeking back to
 * overwrite earlier bytes does not shorten the packet. Room is checked before the position moves,
 * and the one write made of two steps restores the position and length itself if the second does
 * not fit.
 */
#include "packet/PacketWriter.h"

#include "engine/base/Format.h"

namespace GameHost {

namespace {

// The range checks of the small integer writes.
struct Range {
  const char* message;
  int64_t min;
  int64_t max;
};
constexpr Range kInt8{"Int8的有限范围为[{0:d},{1:d}]。", -128, 127};
constexpr Range kUint8{"Uint8的有限范围为[{0:d},{1:d}]。", 0, 255};
constexpr Range kInt16{"int16的有限范围为[{0:d},{1:d}]。", -32768, 32767};
constexpr Range kUint16{"Uint16的有限范围为[{0:d},{1:d}]。", 0, 65535};

// The writers take int64_t so that an excessive value is still visible here: 300 given to
// WriteUint8 is rejected instead of being cut down to 44.
void Check(const Range& range, int64_t x) {
  if (x < range.min || x > range.max) throw PacketError(engine::Format(range.message, range.min, range.max));
}

constexpr const char* kTooLong255 = "发送字符串失败（字符串长度超过255个字节）。";
constexpr const char* kTooLong65535 = "发送字符串失败（字符串长度超过65535个字节）。";

// `count` bytes from `offset` must lie inside `bs`.
void CheckSlice(std::span<const uint8_t> bs, int32_t offset, int32_t count) {
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > bs.size())
    throw PacketError(engine::Format("The range of {0} bytes from offset {1} lies outside the {2}-byte array.",
                                     count, offset, bs.size()));
}

}  // namespace

// `buf_` is a view of `own_`, so `own_` has to be constructed first; the order of the member
// declarations ensures that, not the order written here.
PacketWriter::PacketWriter() : own_(kDefaultSize), buf_(own_) {}

PacketWriter::PacketWriter(std::span<uint8_t> buf) : buf_(buf) {
  if (buf.empty()) throw PacketError("buf 不能为 null。");
}

// The end of the buffer is a valid position, though nothing fits there. Seeking past `length_`
// leaves a gap: after Reset and SetSeek(4), WriteInt32 makes the length 8, and the first four
// bytes keep whatever the buffer held.
void PacketWriter::SetSeek(int32_t seek) {
  if (seek < 0 || static_cast<size_t>(seek) > buf_.size())
    throw PacketError(engine::Format("Writer position {0} lies outside the {1}-byte buffer.", seek, buf_.size()));
  seek_ = seek;
}

void PacketWriter::WriteInt8(int64_t x) {
  Check(kInt8, x);
  // After the check the cast only picks the two's complement byte, so -1 is written as 0xFF.
  Put(static_cast<uint8_t>(x));
}

void PacketWriter::WriteUint8(int64_t x) {
  Check(kUint8, x);
  Put(static_cast<uint8_t>(x));
}

void PacketWriter::WriteInt16(int64_t x) {
  Check(kInt16, x);
  Put(static_cast<uint16_t>(x));
}

void PacketWriter::WriteUint16(int64_t x) {
  Check(kUint16, x);
  Put(static_cast<uint16_t>(x));
}

void PacketWriter::WritePrefixed(int lengthBytes, std::optional<std::span<const uint8_t>> bs) {
  size_t n = bs ? bs->size() : 0;
  if (lengthBytes == 1 && n > 255) throw PacketError(kTooLong255);
  if (lengthBytes == 2 && n > 65535) throw PacketError(kTooLong65535);
  if (lengthBytes == 4 && n > UINT32_MAX) Overflow(n);
  // Prefix and payload are claimed together, so a payload that does not fit leaves no length
  // without its bytes.
  uint8_t* p = Reserve(static_cast<size_t>(lengthBytes) + n);
  // Writes the length high byte first: 300 in two bytes becomes 01 2C (hex).
  for (int i = lengthBytes - 1; i >= 0; --i) *p++ = static_cast<uint8_t>(n >> (8 * i));
  if (n) std::memcpy(p, bs->data(), n);
  Advance(static_cast<size_t>(lengthBytes) + n);
}

void PacketWriter::WriteBuffer2(std::span<const uint8_t> bs, int32_t offset, int32_t count) {
  // Tested before the slice so that an overlong count gets the length message even when it also
  // runs past the array.
  if (count > 65535) throw PacketError(kTooLong65535);
  CheckSlice(bs, offset, count);
  WritePrefixed(2, bs.subspan(static_cast<size_t>(offset), static_cast<size_t>(count)));
}

void PacketWriter::Write(std::span<const uint8_t> bs, int32_t offset, int32_t len) {
  CheckSlice(bs, offset, len);
  if (len == 0) return;
  std::memcpy(Reserve(static_cast<size_t>(len)), bs.data() + offset, static_cast<size_t>(len));
  Advance(static_cast<size_t>(len));
}

template <class T>
void PacketWriter::WriteVarLen(T x) {
  // Ten groups of 7 bits are enough for 64 bits; nine would hold only 63.
  uint8_t bytes[10];
  size_t n = 0;
  do {
    uint8_t group = x & 0x7F;
    x >>= 7;
    // The top bit says that another group follows: 300 becomes AC 02 (hex). The loop body runs at
    // least once, so 0 still takes one byte.
    bytes[n++] = x ? static_cast<uint8_t>(group | 0x80) : group;
  } while (x);
  std::memcpy(Reserve(n), bytes, n);
  Advance(n);
}

// The template's body is in this file, so the two types used by the header's inline wrappers are
// instantiated here for other files to link against.
template void PacketWriter::WriteVarLen<uint32_t>(uint32_t);
template void PacketWriter::WriteVarLen<uint64_t>(uint64_t);

void PacketWriter::WriteVarLenBuffer(std::optional<std::span<const uint8_t>> bs) {
  // A zero length is followed by a marker byte telling a missing array (0) from an
  // empty one (1); both take two bytes, so check the room once for all of it.
  if (!bs || bs->empty()) {
    uint8_t* p = Reserve(2);
    p[0] = 0;
    p[1] = bs ? 1 : 0;
    Advance(2);
    return;
  }
  // WriteVarLen advances the writer before the payload is checked. The saved values let a failure
  // undo that, and the error then reports the position where the whole write began.
  int32_t start = seek_, length = length_;
  WriteVarLen(static_cast<uint64_t>(bs->size()));
  if (bs->size() > buf_.size() - static_cast<size_t>(seek_)) {
    size_t n = bs->size();
    seek_ = start;
    length_ = length;
    Overflow(n);
  }
  std::memcpy(buf_.data() + seek_, bs->data(), bs->size());
  Advance(bs->size());
}

std::optional<std::vector<uint8_t>> PacketWriter::ToArray() {
  if (length_ == 0) return std::nullopt;
  std::vector<uint8_t> out(buf_.begin(), buf_.begin() + length_);
  Reset();
  return out;
}

void PacketWriter::Overflow(size_t n) const {
  throw PacketError(engine::Format("Packet too long: {0} more bytes at position {1} do not fit the {2}-byte buffer.",
                                   n, seek_, buf_.size()));
}

}  // namespace GameHost
