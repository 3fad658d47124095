#pragma once
// The scripts' view of the video player component: the global class `Video`.
#include <lua.hpp>

namespace GameHost {

void BindVideo(lua_State* L);

}  // namespace GameHost
