#pragma once
// Render quality and scene render settings of the headless engine. Nothing is drawn;
// the values are kept so that callers and tests can read what was set. Game thread only.
#include <cstdint>
#include <string>
#include <vector>
#include "engine/base/ProcessState.h"

namespace engine {

class QualitySettings {
 public:
  // The quality levels, lowest first.
  static const std::vector<std::string>& names();
  static int32_t GetQualityLevel();
  // Selects a level; an index outside the levels is clamped to the nearest one.
  // `applyExpensiveChanges` says whether costly changes (such as anti-aliasing) are
  // applied at once; the last value is kept.
  static void SetQualityLevel(int32_t index, bool applyExpensiveChanges = true);
  static bool LastChangeAppliedExpensive();
  static void ResetForTests();
};

class RenderSettings {
 public:
  static bool& fog;  // held in the process state
};

}  // namespace engine
