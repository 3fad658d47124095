#pragma once
// Registration of GameHost.ResourceManager and its loaded-bundle record (the engine's
// asset classes it hands over are bound with the EngineApi types).
#include <lua.hpp>

namespace GameHost {

void BindResourceManager(lua_State* L);

}  // namespace GameHost
