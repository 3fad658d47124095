#pragma once
// Registration of GameHost.Util and GameHost.TimeUtil in a Lua state.
#include <lua.hpp>

namespace GameHost {

void BindUtil(lua_State* L);
void BindTimeUtil(lua_State* L);

}  // namespace GameHost
