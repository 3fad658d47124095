#pragma once
// The messages completed by one socket read, in stream order, in one block: their
// bodies back to back and where each ends. A read of many small messages then costs one
// allocation on the socket thread and one release on the game thread, instead of one of
// each per message (a release on another thread than the allocation takes the
// allocator's lock that the socket thread is allocating under).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace GameHost {

class MessageBatch {
 public:
  MessageBatch() = default;
  // A batch of copies of `bodies` (callers holding separate bodies: tests, scripts).
  MessageBatch(const std::vector<std::vector<uint8_t>>& bodies);  // NOLINT: converts

  // Room for `bytes` of bodies, so that adding them does not reallocate.
  void Reserve(size_t bytes) { bytes_.reserve(bytes); }
  void Add(std::span<const uint8_t> body);
  size_t Count() const { return ends_.size(); }
  bool Empty() const { return ends_.empty(); }
  std::span<const uint8_t> Body(size_t i) const;
  // What the batch holds on the heap, in the allocator's blocks.
  size_t HeapBytes() const;

 private:
  std::vector<uint8_t> bytes_;
  std::vector<size_t> ends_;
};

// A heap block as the allocator hands one out for `bytes`: a size word, rounded to 16
// bytes, 32 at least; nothing for none.
constexpr size_t HeapBlock(size_t bytes) {
  if (bytes == 0) return 0;
  const size_t block = (bytes + sizeof(size_t) + 15) / 16 * 16;
  return block < 32 ? 32 : block;
}

}  // namespace GameHost
