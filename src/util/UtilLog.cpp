// Logging gated by AppConst::bDebugLog.
#include "core/AppConst.h"
#include "engine/base/Log.h"
#include "util/Util.h"

namespace GameHost {

// Forwards each message to the engine log at its own level, but drops all three levels, errors
// included, while the flag is off.
void Util::Log(std::string_view msg) {
  if (AppConst::bDebugLog) engine::Log::Info(msg);
}

void Util::LogWarning(std::string_view msg) {
  if (AppConst::bDebugLog) engine::Log::Warning(msg);
}

void Util::LogError(std::string_view msg) {
  if (AppConst::bDebugLog) engine::Log::Error(msg);
}

}  // namespace GameHost
