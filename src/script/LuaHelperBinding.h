#pragma once
// GameHost.LuaHelper for the scripts: the managers and the type lookup.
#include <lua.hpp>

namespace GameHost {

void BindLuaHelper(lua_State* L);

}  // namespace GameHost
