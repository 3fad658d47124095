#pragma once
// GameHost.HttpManager for the scripts.
#include <lua.hpp>

namespace GameHost {

void BindHttpManager(lua_State* L);

}  // namespace GameHost
