#pragma once
// An operation that finishes in a later frame (a web request, a bundle or scene load).
// Subclasses either set the state with SetProgress/SetDone or override isDone/progress
// to poll their own source. Frame tasks can co_await one.
#include <functional>
#include <memory>
#include <vector>

#include "engine/frame/FrameTask.h"

namespace engine {

class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  virtual bool isDone() const { return done_; }
  // 0..1; 1 once done.
  virtual float progress() const { return done_ ? 1.0f : progress_; }
  int priority = 0;

  // Runs `fn` once when the operation is marked done (at once if it already is).
  void OnCompleted(std::function<void(AsyncOperation&)> fn);

 protected:
  void SetProgress(float p) { progress_ = p; }
  // Marks the operation done and runs the completion callbacks.
  void SetDone();

 private:
  bool done_ = false;
  float progress_ = 0;
  std::vector<std::function<void(AsyncOperation&)>> completed_;
};

struct AsyncOperationAwaiter {
  std::shared_ptr<AsyncOperation> keep;  // empty when awaited by reference
  AsyncOperation* op;
  bool await_ready() const noexcept { return false; }
  void await_suspend(FrameTask::Handle h) const {
    detail::SuspendUntil(h, [op = op] { return !op || op->isDone(); });
  }
  void await_resume() const noexcept {}
};

inline AsyncOperationAwaiter operator co_await(AsyncOperation& op) { return {nullptr, &op}; }
inline AsyncOperationAwaiter operator co_await(std::shared_ptr<AsyncOperation> op) {
  AsyncOperation* raw = op.get();
  return {std::move(op), raw};
}

}  // namespace engine
