#include "engine/scene/QualitySettings.h"

#include <algorithm>

namespace engine {

namespace {
constexpr int32_t kDefaultLevel = 3;
int32_t g_level = kDefaultLevel;
bool g_expensive = true;
}  // namespace

bool RenderSettings::fog = false;

const std::vector<std::string>& QualitySettings::names() {
  static const std::vector<std::string> levels = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
  return levels;
}

int32_t QualitySettings::GetQualityLevel() { return g_level; }

void QualitySettings::SetQualityLevel(int32_t index, bool applyExpensiveChanges) {
  g_level = std::clamp(index, 0, static_cast<int32_t>(names().size()) - 1);
  g_expensive = applyExpensiveChanges;
}

bool QualitySettings::LastChangeAppliedExpensive() { return g_expensive; }

void QualitySettings::ResetForTests() {
  g_level = kDefaultLevel;
  g_expensive = true;
  RenderSettings::fog = false;
}

}  // namespace engine
