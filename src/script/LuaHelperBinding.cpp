/*
 * Registers LuaHelper in a Lua state under the name GameHost.LuaHelper. Each entry is a static
 * function, so scripts need no instance, and the script name matches the C++ name. GetType uses
 * the raw form of registration, the manager getters the typed one.
 */
#include "script/LuaHelperBinding.h"

#include "binding/Binding.h"
#include "hotupdate/HotUpdateManager.h"
#include "hotupdate/HttpManager.h"
#include "resources/I18NManager.h"
#include "resources/ResourceManager.h"
#include "script/LuaHelper.h"
#include "sdk/InteractManager.h"
#include "sdk/SDKManager.h"

namespace GameHost {

void BindLuaHelper(lua_State* L) {
  binding::Class<LuaHelper>(L, "GameHost.LuaHelper")
      .RawStaticFunction("GetType", &LuaHelper::GetType)
      .StaticFunction("GetResManager", &LuaHelper::GetResManager)
      .StaticFunction("GetHttpManager", &LuaHelper::GetHttpManager)
      .StaticFunction("GetHotUpdateManager", &LuaHelper::GetHotUpdateManager)
      .StaticFunction("GetSDKManager", &LuaHelper::GetSDKManager)
      .StaticFunction("GetInteractManager", &LuaHelper::GetInteractManager)
      .StaticFunction("GetI18NManager", &LuaHelper::GetI18NManager);
}

}  // namespace GameHost
