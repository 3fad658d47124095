/*
 * Registers LuaManager in a Lua state as GameHost.LuaManager, with its singleton base, so that
 * scripts can run code, profile, collect garbage and close the host. DoString goes through a
 * lambda that picks the overload without a result, so a chunk's return values do not reach the
 * caller.
 */
#include "script/LuaManagerBinding.h"

#include <string>

#include "binding/Binding.h"
#include "core/ScriptHost.h"
#include "script/LuaManager.h"

namespace GameHost {

void BindLuaManager(lua_State* L) {
  binding::Class<LuaManager, MonoSingleton<LuaManager>>(L, "GameHost.LuaManager")
      .Method("InitStart", &LuaManager::InitStart)
      .Method("DoFile", &LuaManager::DoFile)
      .Method("DoString", [](LuaManager& m, const std::string& code) { m.DoString(code); })
      .RawMethod("GetLuaState",
                 [](lua_State* L) {
                   // The state as a light userdata: scripts can only hand it back to the host.
                   lua_pushlightuserdata(L, ScriptHost::RunningState());
                   // One result is on the stack, the pointer just pushed.
                   return 1;
                 })
      .Method("AttachProfiler", &LuaManager::AttachProfiler)
      .Method("DetachProfiler", &LuaManager::DetachProfiler)
      .Method("LuaGC", &LuaManager::LuaGC)
      .Method("Close", &LuaManager::Close);
}

}  // namespace GameHost
