#include "core/GameThreadQueue.h"

#include <algorithm>
#include <exception>

#include "binding/Ref.h"
#include "engine/base/ForeignException.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"

namespace GameHost {

namespace {
void LogFailure(std::string_view message, std::string_view stack) {
  engine::Log::Error(engine::Format("GameThreadQueue receive a exception.\n error={0} \n stack={1}", message, stack));
}
}  // namespace

std::shared_ptr<GameThreadQueue::TaskList> GameThreadQueue::m_TaskQueue;
std::mutex GameThreadQueue::refLock_;

// Init and Shutdown run on the game thread while socket threads may be reading the
// reference; a shared_ptr copy under a short lock keeps that read well-defined.
std::shared_ptr<GameThreadQueue::TaskList> GameThreadQueue::Current() {
  std::lock_guard guard(refLock_);
  return m_TaskQueue;
}

void GameThreadQueue::Init() {
  auto fresh = std::make_shared<TaskList>();
  const auto ms = engine::Settings::GetInt("gameThreadFrameBudgetMs");
  fresh->budget = std::chrono::milliseconds(ms);
  std::lock_guard guard(refLock_);
  m_TaskQueue = std::move(fresh);
}

void GameThreadQueue::Shutdown() {
  std::shared_ptr<TaskList> old;
  std::lock_guard guard(refLock_);
  old.swap(m_TaskQueue);
}

bool GameThreadQueue::IsActive() { return Current() != nullptr; }

void GameThreadQueue::Dispatch(Task task) {
  auto list = Current();
  if (!list || !task) return;
  std::lock_guard lock(list->lock);
  list->tasks.push_back(std::move(task));
  ++list->posted;
}

void GameThreadQueue::DispatchAll(std::vector<Task>& tasks) {
  auto list = Current();
  if (!list) return;
  std::lock_guard lock(list->lock);
  for (auto& task : tasks)
    if (task) {
      list->tasks.push_back(std::move(task));
      ++list->posted;
    }
}

size_t GameThreadQueue::Pending() {
  auto list = Current();
  if (!list) return 0;
  std::lock_guard lock(list->lock);
  return list->tasks.size();
}

void GameThreadQueue::Update() {
  auto list = Current();
  if (!list) return;
  // Actions are taken one at a time from the front, so a nested Update (an action that
  // drains) runs the next ones in order; actions posted after this call started wait
  // for the next one.
  uint64_t end;
  {
    std::lock_guard lock(list->lock);
    if (list->tasks.empty()) return;
    end = list->posted;
  }
  const auto deadline = std::chrono::steady_clock::now() + list->budget;
  for (bool first = true;; first = false) {
    Task task;
    {
      std::lock_guard lock(list->lock);
      if (list->tasks.empty() || list->taken >= end) return;
      if (!first && std::chrono::steady_clock::now() >= deadline) return;
      task = std::move(list->tasks.front());
      list->tasks.pop_front();
      ++list->taken;
    }
    try {
      task();
    } catch (const binding::ScriptError& e) {
      LogFailure(e.what(), e.Traceback());
    } catch (const std::exception& e) {
      LogFailure(e.what(), "(native action)");
    } catch (...) {
      if (engine::IsForeignException()) throw;  // a Lua error on its way to its pcall
      LogFailure("unknown exception", "(native action)");
    }
  }
}

}  // namespace GameHost
