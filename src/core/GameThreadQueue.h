#pragma once
// The hand-over point from any thread to the game thread: Dispatch posts a
// parameterless action, Update (once per frame, game thread) runs what was posted
// before it started, oldest first, within the frame's time budget
// ("gameThreadFrameBudgetMs", checked every few actions); what the budget leaves waits
// for the next Update.
// An action may call Update itself (scripts may): the nested call goes on from the
// oldest waiting action, so posting order holds whoever drains.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace GameHost {

// A posted action: a parameterless callable, move-only, kept in place when it is small
// enough (a received message's delivery is), so that posting one allocates nothing of
// its own; larger ones go to the heap.
class QueueTask {
 public:
  static constexpr size_t kInline = 64;

  QueueTask() = default;
  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same_v<D, QueueTask> && std::is_invocable_v<D&>>>
  QueueTask(F&& f) {  // NOLINT: converts like std::function
    if constexpr (std::is_constructible_v<bool, const D&>)
      if (!static_cast<bool>(f)) return;  // an empty std::function or null pointer: no action
    if constexpr (sizeof(D) <= kInline && alignof(D) <= alignof(std::max_align_t) &&
                  std::is_nothrow_move_constructible_v<D>) {
      new (storage_) D(std::forward<F>(f));
      ops_ = &kInPlace<D>;
    } else {
      *reinterpret_cast<D**>(storage_) = new D(std::forward<F>(f));
      ops_ = &kOnHeap<D>;
    }
  }
  QueueTask(QueueTask&& other) noexcept { Take(other); }
  QueueTask& operator=(QueueTask&& other) noexcept {
    if (this != &other) {
      Reset();
      Take(other);
    }
    return *this;
  }
  QueueTask(const QueueTask&) = delete;
  QueueTask& operator=(const QueueTask&) = delete;
  ~QueueTask() { Reset(); }

  explicit operator bool() const { return ops_ != nullptr; }
  void operator()() { ops_->call(storage_); }

 private:
  struct Ops {
    void (*call)(void* storage);
    void (*move)(void* from, void* to) noexcept;  // leaves `from` destroyed
    void (*destroy)(void* storage) noexcept;
  };
  template <class D>
  static constexpr Ops kInPlace{
      [](void* s) { (*std::launder(reinterpret_cast<D*>(s)))(); },
      [](void* from, void* to) noexcept {
        D* d = std::launder(reinterpret_cast<D*>(from));
        new (to) D(std::move(*d));
        d->~D();
      },
      [](void* s) noexcept { std::launder(reinterpret_cast<D*>(s))->~D(); }};
  template <class D>
  static constexpr Ops kOnHeap{
      [](void* s) { (**reinterpret_cast<D**>(s))(); },
      [](void* from, void* to) noexcept { *reinterpret_cast<D**>(to) = *reinterpret_cast<D**>(from); },
      [](void* s) noexcept { delete *reinterpret_cast<D**>(s); }};

  void Take(QueueTask& other) noexcept {
    if (!other.ops_) return;
    other.ops_->move(other.storage_, storage_);
    ops_ = std::exchange(other.ops_, nullptr);
  }
  void Reset() noexcept {
    if (ops_) std::exchange(ops_, nullptr)->destroy(storage_);
  }

  alignas(std::max_align_t) unsigned char storage_[kInline];
  const Ops* ops_ = nullptr;
};

class GameThreadQueue {
 public:
  using Task = QueueTask;

  static void Init();
  static void Shutdown();
  static void Dispatch(Task task);
  // Posts several actions at once, in order, under one taking of the lock (a socket
  // read that completed many messages).
  static void DispatchAll(std::vector<Task>& tasks);
  static void Update();
  static bool IsActive();
  // Actions posted and not yet run (tests, measurements; game thread).
  static size_t Pending();

 private:
  // The list doubles as its own lock object: Dispatch locks
  // the list it read, so a list replaced by Init/Shutdown is never mixed with the new one.
  struct TaskList {
    std::mutex lock;
    std::deque<Task> tasks;  // posted, not yet taken (a deque: no slack beyond what waits)
    uint64_t posted = 0;      // actions ever posted; the running number of the next one
    // Game thread only: the actions taken off `tasks` in one go, run from `next` on
    // (a nested Update goes on where the outer one is).
    std::deque<Task> batch;
    size_t next = 0;
    uint64_t taken = 0;  // actions ever moved into a batch
    std::chrono::steady_clock::duration budget{};
  };
  static std::shared_ptr<TaskList> Current();
  struct QueueRef;  // the current list, in the process state
  static QueueRef& Ref();
};

}  // namespace GameHost
