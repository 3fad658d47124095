/*
 * Sets up a window over a borrowed byte array and implements the reads that need more than a
 * fixed-width load. They all go through ReadBytes, which checks the remaining length before it
 * moves the position, so a failed ReadBytes leaves the position unchanged. InitBuffer comes first:
 * until then the array is empty and a read of one or more bytes throws.
 */
#include "packet/PacketReader.h"

#include "engine/base/Format.h"
#include "util/Utf8Text.h"

namespace GameHost {

void PacketReader::InitBuffer(std::optional<std::span<const uint8_t>> bs, int32_t offset, int32_t len) {
  if (!bs) throw PacketError("输入流不能为空。");
  if (offset < 0 || len < 0) throw PacketError("offset && len 不能为负。");
  // Both values are widened before the addition, so 2147483647 + 1 cannot overflow int32_t and
  // slip past the check.
  if (bs->size() < static_cast<size_t>(offset) + static_cast<size_t>(len))
    throw PacketError("允许访问的下标可能会超出buffer数组。");
  data_ = *bs;
  offset_ = offset;
  seek_ = static_cast<size_t>(offset);
}

void PacketReader::SetSeek(int32_t seek) {
  if (seek < 0 || static_cast<size_t>(seek) > data_.size())
    throw PacketError(engine::Format("Reader position {0} lies outside the {1}-byte packet.", seek, data_.size()));
  seek_ = static_cast<size_t>(seek);
}

std::string PacketReader::ReadStringByLength(uint64_t len) {
  auto bytes = ReadBytes(len);
  std::string out;
  Utf8::AppendSanitized(out, bytes);
  return out;
}

std::optional<std::vector<uint8_t>> PacketReader::CopyBuffer(uint64_t n) {
  auto bytes = ReadBytes(n);
  if (bytes.empty()) return std::nullopt;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

uint64_t PacketReader::ReadUintByLength(uint64_t size) {
  uint64_t value = 0;
  auto bytes = ReadBytes(size);
  // Bytes 34 12 (hex) give 0x1234. From the ninth byte on, the shift starts again at 0 and bits
  // are ORed over earlier ones.
  for (size_t i = 0; i < bytes.size(); ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * (i % 8));
  return value;
}

void PacketReader::PastEnd(uint64_t n) const {
  throw PacketError(engine::Format("Packet too short: {0} more bytes wanted at position {1} of a {2}-byte packet.",
                                   n, seek_, data_.size()));
}

}  // namespace GameHost
