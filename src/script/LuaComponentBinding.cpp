/*
 * Registers LuaComponent with a Lua state and lets scripts read and replace its table.
 */
#include "script/LuaComponentBinding.h"

#include "binding/Binding.h"
#include "script/LuaComponent.h"

namespace GameHost {

void BindLuaComponent(lua_State* L) {
  // Stores the call helper that Attach and Forward later fetch from the registry.
  LuaComponent::Register(L);
  binding::Class<LuaComponent>(L, "LuaComponent")
      .StaticFunction("Add", &LuaComponent::Add, &LuaComponent::AddWithArgs)
      .StaticFunction("Get", &LuaComponent::Get)
      .Property("table", &LuaComponent::table);
}

}  // namespace GameHost
