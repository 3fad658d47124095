#pragma once
// GameHost.GameManager for the scripts (below its singleton base).
#include <lua.hpp>

namespace GameHost {

void BindGameManager(lua_State* L);

}  // namespace GameHost
