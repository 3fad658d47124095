/*
 * Keeps the quality level, the flag of the last change and the fog switch in one process-state
 * record.
 */
#include "engine/scene/QualitySettings.h"

#include <algorithm>
#include "engine/base/ProcessState.h"

namespace engine {

namespace {
constexpr int32_t kDefaultLevel = 3;
struct Quality {
  int32_t level = kDefaultLevel;
  bool expensive = true;
  bool fog = false;
};
Quality& TheQuality() { return ProcessState::Get<Quality>(); }
}  // namespace

// Bound once, to the field inside the record. ResetForTests assigns into that same record, so this
// reference stays valid and fog reads false afterwards.
bool& RenderSettings::fog = TheQuality().fog;

const std::vector<std::string>& QualitySettings::names() {
  static const std::vector<std::string> levels = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
  return levels;
}

int32_t QualitySettings::GetQualityLevel() { return TheQuality().level; }

void QualitySettings::SetQualityLevel(int32_t index, bool applyExpensiveChanges) {
  // Six names give levels 0 to 5, so 9 becomes 5 and -1 becomes 0.
  TheQuality().level = std::clamp(index, 0, static_cast<int32_t>(names().size()) - 1);
  TheQuality().expensive = applyExpensiveChanges;
}

bool QualitySettings::LastChangeAppliedExpensive() { return TheQuality().expensive; }

void QualitySettings::ResetForTests() {
  TheQuality() = Quality{};
}

}  // namespace engine
