#pragma once
// Counts of live things (engine objects, components, UI objects, the binding's object
// boxes) for the profiler's figures. They change on every creation, on any thread, so a
// change is no locked instruction: each thread adds to its own slots, and a reading sums
// the slots of the running threads and what ended threads left behind.
#include <atomic>
#include <cstdint>

namespace engine {

enum class LiveKind : int { Objects, Components, UIObjects, Boxes, EngineBoxes };
inline constexpr int kLiveKinds = 5;

namespace detail {
// One thread's slots; registered while the thread runs, folded into the total when it ends.
struct ThreadLiveCounts {
  ThreadLiveCounts();
  ~ThreadLiveCounts();
  ThreadLiveCounts(const ThreadLiveCounts&) = delete;
  ThreadLiveCounts& operator=(const ThreadLiveCounts&) = delete;
  // Written only by the owning thread (a plain add), read by any thread.
  std::atomic<int64_t> counts[kLiveKinds] = {};
};
inline thread_local ThreadLiveCounts tl_liveCounts;
}  // namespace detail

inline void CountLive(LiveKind kind, int64_t delta) {
  std::atomic<int64_t>& slot = detail::tl_liveCounts.counts[static_cast<int>(kind)];
  slot.store(slot.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// The live count of one kind over all threads.
int64_t LiveTotal(LiveKind kind);

}  // namespace engine
