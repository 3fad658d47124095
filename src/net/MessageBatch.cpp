/*
 * Packs message bodies into one byte block plus a list of end offsets, and recycles the blocks
 * through a mutex-guarded pool. A pooled batch takes a block when constructed and hands it back
 * when destroyed or assigned over; a batch without a pool simply frees its own.
 */
#include "net/MessageBatch.h"

#include <utility>

namespace GameHost {

std::vector<uint8_t> MessageBatchPool::Take() {
  std::lock_guard guard(lock_);
  if (free_.empty()) return {};
  // The block given back last goes out first, empty but with its capacity intact.
  std::vector<uint8_t> bytes = std::move(free_.back());
  free_.pop_back();
  return bytes;
}

void MessageBatchPool::Give(std::vector<uint8_t>&& bytes) {
  if (bytes.capacity() == 0 || bytes.capacity() > kMaxKeptBytes) return;
  bytes.clear();
  std::lock_guard guard(lock_);
  if (free_.size() < kKept) free_.push_back(std::move(bytes));
}

MessageBatch::MessageBatch(std::shared_ptr<MessageBatchPool> pool) : pool_(std::move(pool)) {
  if (pool_) bytes_ = pool_->Take();
}

MessageBatch& MessageBatch::operator=(MessageBatch&& other) noexcept {
  if (this != &other) {
    // The old block must return to its own pool before pool_ is overwritten.
    Release();
    bytes_ = std::move(other.bytes_);
    ends_ = std::move(other.ends_);
    pool_ = std::move(other.pool_);
  }
  return *this;
}

MessageBatch::~MessageBatch() { Release(); }

void MessageBatch::Release() noexcept {
  // A moved-from batch has a null pool_, so a block is not given back twice.
  if (!pool_) return;
  try {
    pool_->Give(std::move(bytes_));
  } catch (...) {
    // no room to keep the block: it is freed with the batch
  }
  pool_.reset();
}

MessageBatch::MessageBatch(const std::vector<std::vector<uint8_t>>& bodies) {
  size_t total = 0;
  for (const auto& body : bodies) total += body.size();
  bytes_.reserve(total);
  ends_.reserve(bodies.size());
  for (const auto& body : bodies) Add(body);
}

void MessageBatch::Add(std::span<const uint8_t> body) {
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  ends_.push_back(bytes_.size());
}

std::span<const uint8_t> MessageBatch::Body(size_t i) const {
  // With ends 3, 3, 8, body 1 is empty and body 2 is the 5 bytes from offset 3. The index must be
  // below Count(), as nothing checks it.
  const size_t begin = i == 0 ? 0 : ends_[i - 1];
  return {bytes_.data() + begin, ends_[i] - begin};
}

size_t MessageBatch::HeapBytes() const {
  return HeapBlock(bytes_.capacity()) + HeapBlock(ends_.capacity() * sizeof(size_t));
}

}  // namespace GameHost
