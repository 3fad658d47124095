#pragma once
// GameHost.AppConst for the scripts: the constants and the run-time settings.
#include <lua.hpp>

namespace GameHost {

void BindAppConst(lua_State* L);

}  // namespace GameHost
