#pragma once
// Named samples for the binding layer's script profiling: GetID(name) gives a name's
// place in `list` (adding it), BeginSample(id) and EndSample() bracket the time spent
// under that name. Samples nest; each name keeps its count and total seconds.
#include <cstddef>
#include <string>
#include <vector>

namespace GameHost {

class LuaProfiler {
 public:
  // Deepest nesting of open samples; one more BeginSample is an error.
  static constexpr size_t kMaxDepth = 1024;

  struct Totals {
    long long count = 0;
    double seconds = 0;
  };

  // Forgets every name, total and open sample.
  static void Clear();
  static int GetID(const std::string& name);
  // Throws std::invalid_argument for an id that names no sample.
  static void BeginSample(int id);
  // Closes the innermost open sample; nothing when none is open.
  static void EndSample();

  static std::vector<std::string> GetList();
  // Replaces the names; totals and open samples start over.
  static void SetList(std::vector<std::string> names);
  // The totals of the sample `id` (zero for an unknown one).
  static Totals TotalsOf(int id);
  static size_t OpenSamples();
};

}  // namespace GameHost
