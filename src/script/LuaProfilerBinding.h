#pragma once
// LuaProfiler for the scripts: the sample names and begin and end sampling.
#include <lua.hpp>

namespace GameHost {

void BindLuaProfiler(lua_State* L);

}  // namespace GameHost
