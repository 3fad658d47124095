#include "net/MessageBatch.h"

namespace GameHost {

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
  const size_t begin = i == 0 ? 0 : ends_[i - 1];
  return {bytes_.data() + begin, ends_[i] - begin};
}

size_t MessageBatch::HeapBytes() const {
  return HeapBlock(bytes_.capacity()) + HeapBlock(ends_.capacity() * sizeof(size_t));
}

}  // namespace GameHost
