#pragma once
// The engine types visible to the scripts under the EngineApi module (a first subset:
// scene objects, transforms, and the types the utilities hand over).
#include <lua.hpp>

namespace GameHost {

void BindEngineApi(lua_State* L);

}  // namespace GameHost
