/*
 * Keeps the list of per-thread counters and sums them on request. Threads enter and leave the list
 * through the constructor and destructor of their slots.
 */
#include "engine/base/LiveCounts.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace engine {
namespace {

// Leaked on purpose: threads may end after the static destructors have run.
struct Registry {
  // Guards the list and the ended totals, but not the slots, which are atomic.
  std::mutex mutex;
  std::vector<detail::ThreadLiveCounts*> threads;
  int64_t ended[kLiveKinds] = {};
};
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

namespace detail {

ThreadLiveCounts::ThreadLiveCounts() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.threads.push_back(this);
}

ThreadLiveCounts::~ThreadLiveCounts() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // Folding and removal share one lock, so a reading counts this thread exactly once.
  for (int k = 0; k < kLiveKinds; ++k) r.ended[k] += counts[k].load(std::memory_order_relaxed);
  r.threads.erase(std::remove(r.threads.begin(), r.threads.end(), this), r.threads.end());
}

}  // namespace detail

// One thread's slot can be negative when it destroys what another created; only the sum is
// meaningful.
int64_t LiveTotal(LiveKind kind) {
  const int k = static_cast<int>(kind);
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  int64_t total = r.ended[k];
  for (const detail::ThreadLiveCounts* t : r.threads) total += t->counts[k].load(std::memory_order_relaxed);
  return total;
}

}  // namespace engine
