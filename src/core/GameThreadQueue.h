#pragma once
// The hand-over point from any thread to the game thread: Dispatch posts a
// parameterless action, Update (once per frame, game thread) runs what was posted
// before it started, oldest first, within the frame's time budget
// ("gameThreadFrameBudgetMs", checked every few actions); what the budget leaves waits
// for the next Update.
// An action may call Update itself (scripts may): the nested call goes on from the
// oldest waiting action, so posting order holds whoever drains.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace GameHost {

class GameThreadQueue {
 public:
  using Task = std::function<void()>;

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
  static std::shared_ptr<TaskList> m_TaskQueue;
  static std::mutex refLock_;  // guards the m_TaskQueue reference
};

}  // namespace GameHost
