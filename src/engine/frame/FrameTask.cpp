/*
 * Links coroutines so that a nested task runs within the scheduled task of its caller. Awaiting a
 * task transfers control to the child, its final awaiter hands control back to the parent, and
 * both steps keep the scheduler's record pointing at the innermost coroutine. Waits store there
 * what to resume and under which condition.
 */
#include "engine/frame/FrameTask.h"

#include "engine/frame/Time.h"

namespace engine {

FrameTask& FrameTask::operator=(FrameTask&& other) noexcept {
  if (this != &other) {
    if (h_) h_.destroy();
    h_ = std::exchange(other.h_, {});
  }
  return *this;
}

FrameTask::~FrameTask() {
  if (h_) h_.destroy();
}

std::coroutine_handle<> FrameTask::FinalAwaiter::await_suspend(Handle h) noexcept {
  auto& p = h.promise();
  if (p.continuation) {
    if (p.state) p.state->current = p.continuation;
    return p.continuation;
  }
  // The outermost task has nobody to go back to, so control returns to whoever resumed it.
  return std::noop_coroutine();
}

std::coroutine_handle<> FrameTask::await_suspend(Handle parent) noexcept {
  auto& child = h_.promise();
  child.state = parent.promise().state;
  child.continuation = parent;
  if (child.state) child.state->current = h_;
  return h_;
}

void FrameTask::await_resume() {
  if (h_ && h_.promise().error) std::rethrow_exception(h_.promise().error);
}

void WaitForSeconds::await_suspend(FrameTask::Handle h) const {
  // A small tolerance so that accumulated frame times reach the wake time exactly.
  double wake = Time::time() + seconds - 1e-9;
  // The wake time is captured by value because the predicate outlives this call.
  detail::SuspendUntil(h, [wake] { return Time::time() >= wake; });
}

namespace detail {

void SuspendUntil(FrameTask::Handle h, std::function<bool()> ready) {
  TaskState* state = h.promise().state;
  if (!state) return;  // not scheduled: a bare coroutine resumed by hand
  state->current = h;
  state->ready = std::move(ready);
}

}  // namespace detail

}  // namespace engine
