#include "core/GameThreadQueue.h"

#include <algorithm>
#include <exception>

#include "binding/Ref.h"
#include "engine/base/ForeignException.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/base/ProcessState.h"

namespace GameHost {

namespace {
void LogFailure(std::string_view message, std::string_view stack) {
  engine::Log::Error(engine::Format("GameThreadQueue receive a exception.\n error={0} \n stack={1}", message, stack));
}

// The frame budget of one Update. The clock is read only every `stride_` actions, the
// stride chosen from the actions so far to cover about a sixteenth of the budget: a
// stream of short actions (messages) does not pay a clock read each, and long ones are
// still checked after each.
class FrameBudget {
 public:
  using Clock = std::chrono::steady_clock;
  explicit FrameBudget(Clock::duration budget) : budget_(budget), start_(Clock::now()) {}
  // After an action ran: true when no further one may start in this Update.
  bool Spent() {
    if (++ran_ < nextCheck_) return false;
    const auto elapsed = Clock::now() - start_;
    if (elapsed >= budget_) return true;
    const auto perAction = elapsed / ran_;
    const auto stride = perAction.count() > 0 ? (budget_ / 16) / perAction : kMaxStride;
    nextCheck_ = ran_ + static_cast<uint64_t>(std::clamp<int64_t>(stride, 1, kMaxStride));
    return false;
  }

 private:
  static constexpr int64_t kMaxStride = 64;
  const Clock::duration budget_;
  const Clock::time_point start_;
  uint64_t ran_ = 0;
  uint64_t nextCheck_ = 1;
};

void RunAction(GameThreadQueue::Task& task) {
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
}  // namespace

struct GameThreadQueue::QueueRef {
  std::mutex lock;  // guards the reference
  std::shared_ptr<TaskList> list;
  void Reset() { Shutdown(); }
};

GameThreadQueue::QueueRef& GameThreadQueue::Ref() { return engine::ProcessState::Get<QueueRef>(); }

// Init and Shutdown run on the game thread while socket threads may be reading the
// reference; a shared_ptr copy under a short lock keeps that read well-defined.
std::shared_ptr<GameThreadQueue::TaskList> GameThreadQueue::Current() {
  QueueRef& ref = Ref();
  std::lock_guard guard(ref.lock);
  return ref.list;
}

void GameThreadQueue::Init() {
  auto fresh = std::make_shared<TaskList>();
  const auto ms = engine::Settings::GetInt("gameThreadFrameBudgetMs");
  fresh->budget = std::chrono::milliseconds(ms);
  QueueRef& ref = Ref();
  std::lock_guard guard(ref.lock);
  ref.list = std::move(fresh);
}

void GameThreadQueue::Shutdown() {
  std::shared_ptr<TaskList> old;
  QueueRef& ref = Ref();
  std::lock_guard guard(ref.lock);
  old.swap(ref.list);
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
  return list->tasks.size() + (list->batch.size() - list->next);
}

void GameThreadQueue::Update() {
  auto list = Current();
  if (!list) return;
  TaskList& q = *list;
  // This call runs the actions numbered below `end`: those posted before it started.
  // They are taken off the shared list in batches, one taking of the lock for all that
  // wait, and run from the batch in order; a nested Update (an action that drains) goes
  // on with the same batch, so posting order holds whoever drains.
  uint64_t end;
  {
    std::lock_guard lock(q.lock);
    end = q.posted;
    if (q.tasks.empty() && q.next == q.batch.size()) return;
  }
  // A batch is bounded: under a flood the waiting list can hold millions of actions, and
  // taking (and later releasing) them all at once would put that cost into one frame.
  constexpr uint64_t kMaxBatch = 1024;
  FrameBudget budget(q.budget);
  for (;;) {
    if (q.next == q.batch.size()) {
      q.batch.clear();
      q.next = 0;
      std::lock_guard lock(q.lock);
      const size_t n = static_cast<size_t>(std::min<uint64_t>({end - q.taken, q.tasks.size(), kMaxBatch}));
      if (n == 0) return;
      if (n == q.tasks.size()) {
        q.batch.swap(q.tasks);
      } else {
        auto from = std::make_move_iterator(q.tasks.begin());
        q.batch.assign(from, from + static_cast<std::ptrdiff_t>(n));
        q.tasks.erase(q.tasks.begin(), q.tasks.begin() + static_cast<std::ptrdiff_t>(n));
      }
      q.taken += n;
    }
    if (q.taken - (q.batch.size() - q.next) >= end) return;  // the next one was posted after this call began
    Task task = std::move(q.batch[q.next++]);
    RunAction(task);
    if (budget.Spent()) return;
  }
}

}  // namespace GameHost
