// Application-level operations: quality, clipboard.
#include "engine/QualitySettings.h"
#include "util/Util.h"

namespace GameHost {

void Util::SetQualityLevel(int32_t index) {
  engine::QualitySettings::SetQualityLevel(index, true);
  engine::RenderSettings::fog = index == 2;
}

void Util::SetClipBoardString(std::string_view /*text*/) {}

}  // namespace GameHost
