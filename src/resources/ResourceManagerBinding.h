#pragma once
// Registration of GameHost.ResourceManager and the asset classes it hands to scripts.
#include <lua.hpp>

namespace GameHost {

void BindResourceManager(lua_State* L);

}  // namespace GameHost
