/*
 * Equips a Lua state with coroutine support and the packet functions, and separately adds a looper
 * component to a game object and gives it the state to drive.
 */
#include "script/ScriptSupport.h"

#include "binding/Binding.h"
#include "packet/PacketHelper.h"

namespace GameHost {

void RegisterScriptSupport(lua_State* L, engine::Component& host) {
  binding::HostCoroutines(L, host);
  PacketHelper::Register(L);
}

std::shared_ptr<engine::Component> AttachScriptLooper(lua_State* L, engine::GameObject& owner) {
  auto looper = owner.AddComponent<binding::LuaLooper>();
  if (looper) looper->SetState(L);
  return looper;
}

}  // namespace GameHost
