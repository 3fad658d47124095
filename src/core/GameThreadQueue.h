#pragma once
// The hand-over point from any thread to the game thread: Dispatch posts a
// parameterless action, Update (once per frame, game thread) runs the batch.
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

 private:
  // The list doubles as its own lock object: Dispatch locks
  // the list it read, so a list replaced by Init/Shutdown is never mixed with the new one.
  struct TaskList {
    std::mutex lock;
    std::vector<Task> tasks;
  };
  static std::shared_ptr<TaskList> Current();
  static std::shared_ptr<TaskList> m_TaskQueue;
  static std::mutex s_refLock;
};

}  // namespace GameHost
