#pragma once
// LuaComponent for the scripts: Add (both forms), Get and the writable table.
#include <lua.hpp>

namespace GameHost {

void BindLuaComponent(lua_State* L);

}  // namespace GameHost
