#pragma once
// LuaValueInfo for the scripts: New() and its four writable fields.
#include <lua.hpp>

namespace GameHost {

void BindLuaValueInfo(lua_State* L);

}  // namespace GameHost
