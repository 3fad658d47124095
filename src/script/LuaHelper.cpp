#include "script/LuaHelper.h"

#include "binding/Binding.h"
#include "hotupdate/HotUpdateManager.h"
#include "hotupdate/HttpManager.h"
#include "resources/I18NManager.h"
#include "resources/ResourceManager.h"
#include "sdk/InteractManager.h"
#include "sdk/SDKManager.h"

namespace GameHost {

// The host's own classes are those of the GameHost module and the host classes of the
// global module; platform modules (engine, UI toolkit, ...) are not searched.
bool LuaHelper::IsHostClassName(std::string_view fullName) {
  if (fullName.empty()) return false;
  const auto dot = fullName.rfind('.');
  return dot == std::string_view::npos || fullName.substr(0, dot) == "GameHost";
}

int LuaHelper::GetType(lua_State* L) {
  size_t n = 0;
  const char* name = lua_tolstring(L, 1, &n);
  if (!name || lua_type(L, 1) != LUA_TSTRING) return binding::RaiseArgumentError(L, 1, "string expected");
  std::string_view fullName(name, n);
  // A bare name in the global module that is no class (a module table, a function) is nil too.
  if (!IsHostClassName(fullName) || !binding::PushClass(L, fullName)) {
    lua_settop(L, 1);
    lua_pushnil(L);
  }
  return 1;
}

std::shared_ptr<ResourceManager> LuaHelper::GetResManager() { return ResourceManager::Instance(); }
std::shared_ptr<HttpManager> LuaHelper::GetHttpManager() { return HttpManager::Instance(); }
std::shared_ptr<HotUpdateManager> LuaHelper::GetHotUpdateManager() { return HotUpdateManager::Instance(); }
std::shared_ptr<SDKManager> LuaHelper::GetSDKManager() { return SDKManager::Instance(); }
std::shared_ptr<InteractManager> LuaHelper::GetInteractManager() { return InteractManager::Instance(); }
std::shared_ptr<I18NManager> LuaHelper::GetI18NManager() { return I18NManager::Instance(); }

}  // namespace GameHost
