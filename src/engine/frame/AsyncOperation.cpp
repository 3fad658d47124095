/*
 * Stores completion callbacks and runs them once the operation is done.
 */
#include "engine/frame/AsyncOperation.h"

namespace engine {

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> fn) {
  if (!fn) return;
  if (done_) {
    fn(*this);
    return;
  }
  completed_.push_back(std::move(fn));
}

void AsyncOperation::SetDone() {
  if (done_) return;
  done_ = true;
  progress_ = 1.0f;
  // Moved out first, so the loop walks a list that no callback can change.
  auto callbacks = std::move(completed_);
  completed_.clear();
  for (auto& fn : callbacks) fn(*this);
}

}  // namespace engine
