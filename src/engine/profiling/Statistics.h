#pragma once
// The engine's named frame statistics, read by the profilers.
//
// A statistic lives in a category and has a name. Its value for a frame is the sum of the
// samples taken during that frame, plus the reading of its source when it has one (a
// callback that reports a level such as the resident set or a live object count). Sources
// are registered by whichever layer owns the figure, so lower and higher layers feed the
// same table without knowing each other; a declared statistic with neither samples nor a
// source reports 0. EndFrame (run by the engine after each frame) closes the frame: it
// keeps every statistic's value as its last completed frame's value and starts the next.
//
// Sources are read only while somebody looks: a running recorder of that statistic, or
// "record all" (the per-frame profile file). A costly source (a process-wide figure such as
// the heap walk or the resident set) can have a read interval for "record all": while no
// recorder watches it, it is read at the first such frame and then once the interval has
// passed, and the frames in between repeat its last reading. A watched statistic is read
// every frame. Game thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::profiling {

enum class Category : uint8_t { Memory, Render, Scripts };
const char* CategoryName(Category category);

using StatId = int32_t;
using Source = std::function<int64_t()>;

class Statistics {
 public:
  // The statistic's id, declaring it when new. Ids stay valid until the process state is
  // reset; a stale id is ignored. `scale`: the value is kept in 1/scale units (a float
  // statistic kept as an integer), so readers divide by it.
  static StatId Declare(Category category, std::string_view name, int32_t scale = 1);
  // Sets (or with an empty function removes) the statistic's source; `recordAllInterval`
  // (zero: every frame) is its read interval while only "record all" looks.
  static void SetSource(Category category, std::string_view name, Source source,
                        std::chrono::milliseconds recordAllInterval = {});
  // Adds a sample to the current frame.
  static void Sample(StatId id, int64_t value);
  static void Sample(Category category, std::string_view name, int64_t value);
  // The value of the last completed frame (0 before the first, or for an unknown id).
  static int64_t LastValue(StatId id);
  static int64_t LastValue(Category category, std::string_view name);
  // The last completed frame's values of the statistics with ids 0 .. count-1 (count at
  // most All().size()), into out[0 .. count-1].
  static void CopyLastValues(int64_t* out, size_t count);

  struct Entry {
    Category category;
    std::string name;
    int32_t scale = 1;
  };
  // Every declared statistic, in declaration order (the index is its id).
  static const std::vector<Entry>& All();

  // Reads every source at each frame end, watched or not.
  static void SetRecordAll(bool on);
  // Counts of watchers of one statistic (its recorders while they run).
  static void Watch(StatId id);
  static void Unwatch(StatId id);

  // Runs `install` once per process state (the same `tag` again does nothing): how a layer
  // puts its sources in place from its own code.
  static void InstallOnce(const char* tag, void (*install)());

  // Closes the current frame (the engine, after each frame).
  static void EndFrame();
  // Completed frames since the process state was made.
  static uint64_t FrameCount();
};

}  // namespace engine::profiling
