/*
 * Implements the stream over a vector whose size serves as capacity, while length_ marks the bytes
 * in use. Shrinking keeps the storage, and Close gives it back.
 */
#include "net/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace GameHost {

void MemoryStream::Reserve(size_t needed) {
  if (needed <= storage_.size()) return;
  // Doubling keeps appends amortised; the stream keeps its largest size for reuse.
  storage_.resize(std::max({needed, storage_.size() * 2, size_t{256}}));
}

void MemoryStream::SetLength(size_t length) {
  Reserve(length);
  // Reused storage may still hold old bytes beyond the length, so they are cleared before becoming
  // visible.
  if (length > length_) std::memset(storage_.data() + length_, 0, length - length_);
  length_ = length;
  if (position_ > length_) position_ = length_;
}

void MemoryStream::Write(const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  Reserve(position_ + count);
  if (position_ > length_) std::memset(storage_.data() + length_, 0, position_ - length_);
  std::memmove(storage_.data() + position_, bytes, count);
  position_ += count;
  length_ = std::max(length_, position_);
}

size_t MemoryStream::Read(uint8_t* out, size_t count) {
  size_t n = std::min(count, Remaining());
  if (n) std::memcpy(out, storage_.data() + position_, n);
  position_ += n;
  return n;
}

int MemoryStream::ReadByte() {
  // The int result keeps a data byte of 255 distinct from the end marker -1.
  if (position_ >= length_) return -1;
  return storage_[position_++];
}

void MemoryStream::Close() {
  // Swapping with an empty vector releases the capacity, which clear() would keep.
  std::vector<uint8_t>().swap(storage_);
  length_ = position_ = 0;
}

}  // namespace GameHost
