#pragma once
// LuaDebugTool for the scripts: descriptions of host values for a Lua debugger.
#include <lua.hpp>

namespace GameHost {

void BindLuaDebugTool(lua_State* L);

}  // namespace GameHost
