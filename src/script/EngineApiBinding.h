#pragma once
// The engine types visible to the scripts under the EngineApi module (a first subset:
// scene objects, transforms, the types the utilities and the resource manager hand
// over), and the global class LuaLogger that writes script lines to the engine log.
#include <lua.hpp>

namespace GameHost {

void BindEngineApi(lua_State* L);
void BindLuaLogger(lua_State* L);

}  // namespace GameHost
