#pragma once
// GameHost.LuaManager for the scripts (below its singleton base).
#include <lua.hpp>

namespace GameHost {

void BindLuaManager(lua_State* L);

}  // namespace GameHost
