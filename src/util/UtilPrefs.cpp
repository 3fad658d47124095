// Preferences in the engine's preference store, under per-user keys.
#include "core/AppConst.h"
#include "util/Util.h"

namespace GameHost {

std::string Util::GetKey(std::string_view key, std::optional<std::string_view> userId) {
  std::string stored = AppConst::AppPrefix;
  stored += userId ? *userId : std::string_view(AppConst::UserId);
  stored += '_';
  stored += key;
  return stored;
}

}  // namespace GameHost
