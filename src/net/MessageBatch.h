#pragma once
// The messages completed by one socket read, in stream order, in one block: their
// bodies back to back and where each ends. A read of many small messages then costs one
// allocation on the socket thread and one release on the game thread, instead of one of
// each per message (a release on another thread than the allocation takes the
// allocator's lock that the socket thread is allocating under).
//
// The storage of released batches goes back to the connection's MessageBatchPool for the
// next read: freed on the game thread, a socket thread's block would return its pages to
// the system (the allocator trims the thread's heap) and the next read fault them in.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace GameHost {

class MessageBatchPool {
 public:
  // A few blocks of up to 1 MiB are kept; larger ones (a big message) are freed.
  static constexpr size_t kKept = 4;
  static constexpr size_t kMaxKeptBytes = size_t{1} << 20;

  std::vector<uint8_t> Take();
  void Give(std::vector<uint8_t>&& bytes);

 private:
  std::mutex lock_;
  std::vector<std::vector<uint8_t>> free_;
};

class MessageBatch {
 public:
  MessageBatch() = default;
  // An empty batch whose storage comes from, and goes back to, `pool`.
  explicit MessageBatch(std::shared_ptr<MessageBatchPool> pool);
  // A batch of copies of `bodies` (callers holding separate bodies: tests, scripts).
  MessageBatch(const std::vector<std::vector<uint8_t>>& bodies);  // NOLINT: converts
  MessageBatch(MessageBatch&&) = default;
  MessageBatch& operator=(MessageBatch&& other) noexcept;
  ~MessageBatch();

  // Room for `bytes` of bodies, so that adding them does not reallocate.
  void Reserve(size_t bytes) { bytes_.reserve(bytes); }
  void Add(std::span<const uint8_t> body);
  size_t Count() const { return ends_.size(); }
  bool Empty() const { return ends_.empty(); }
  std::span<const uint8_t> Body(size_t i) const;
  // What the batch holds on the heap, in the allocator's blocks.
  size_t HeapBytes() const;

 private:
  void Release() noexcept;

  std::vector<uint8_t> bytes_;
  std::vector<size_t> ends_;
  std::shared_ptr<MessageBatchPool> pool_;
};

// A heap block as the allocator hands one out for `bytes`: a size word, rounded to 16
// bytes, 32 at least; nothing for none.
constexpr size_t HeapBlock(size_t bytes) {
  if (bytes == 0) return 0;
  const size_t block = (bytes + sizeof(size_t) + 15) / 16 * 16;
  return block < 32 ? 32 : block;
}

}  // namespace GameHost
