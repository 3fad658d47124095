#pragma once
// Frame tasks: C++20 coroutines that the engine resumes once per frame, owned by a
// component (Component::StartTask). Inside a task:
//   co_await engine::NextFrame{};             go on in the next frame
//   co_await engine::WaitForSeconds{1.5};     go on once engine time has advanced that much
//   co_await engine::WaitUntil{[&]{ ... }};   go on in the first frame the predicate holds
//   co_await operation;                       an AsyncOperation (shared_ptr or reference)
//   co_await OtherTask();                     run another FrameTask as a nested step
// Every wait lasts at least until the next frame's task phase, so a loop that waits
// cannot spin inside one frame. A task started during a frame first runs in the next.
// An exception escaping a task ends it and is logged; one escaping a nested task is
// rethrown at the co_await of its caller.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

class AsyncOperation;
class Component;
using TaskId = uint64_t;
struct TaskState;

class FrameTask {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept;
    void await_resume() noexcept {}
  };

  struct promise_type {
    TaskState* state = nullptr;            // the scheduled task this coroutine runs in
    std::coroutine_handle<> continuation;  // the task awaiting this one, if nested
    std::exception_ptr error;

    FrameTask get_return_object() { return FrameTask(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };

  FrameTask() = default;
  explicit FrameTask(Handle h) : h_(h) {}
  FrameTask(FrameTask&& other) noexcept : h_(std::exchange(other.h_, {})) {}
  FrameTask& operator=(FrameTask&& other) noexcept;
  ~FrameTask();

  bool valid() const { return static_cast<bool>(h_); }
  bool done() const { return !h_ || h_.done(); }
  // Hands the coroutine frame over to the caller (the scheduler).
  Handle Release() { return std::exchange(h_, {}); }

  // Awaiting a task runs it at once as a nested step of the awaiting task.
  bool await_ready() const noexcept { return done(); }
  std::coroutine_handle<> await_suspend(Handle parent) noexcept;
  void await_resume();

 private:
  Handle h_;
};

// The scheduler's record of one started task; owns the outermost coroutine frame.
struct TaskState {
  TaskId id = 0;
  Component* owner = nullptr;
  FrameTask::Handle root;
  std::coroutine_handle<> current;  // innermost suspended coroutine to resume
  std::function<bool()> ready;      // empty: resume at the next task phase
  uint64_t startFrame = 0;
  TaskState() = default;
  TaskState(const TaskState&) = delete;
  TaskState& operator=(const TaskState&) = delete;
  ~TaskState() {
    if (root) root.destroy();
  }
};

namespace detail {
// Suspends the awaiting task until `ready` holds (checked once per frame).
void SuspendUntil(FrameTask::Handle h, std::function<bool()> ready);
}  // namespace detail

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(FrameTask::Handle h) const { detail::SuspendUntil(h, nullptr); }
  void await_resume() const noexcept {}
};

// Waits in engine (scaled) time.
struct WaitForSeconds {
  double seconds = 0;
  bool await_ready() const noexcept { return false; }
  void await_suspend(FrameTask::Handle h) const;
  void await_resume() const noexcept {}
};

struct WaitUntil {
  std::function<bool()> predicate;
  bool await_ready() const noexcept { return false; }
  void await_suspend(FrameTask::Handle h) const { detail::SuspendUntil(h, predicate); }
  void await_resume() const noexcept {}
};

}  // namespace engine
