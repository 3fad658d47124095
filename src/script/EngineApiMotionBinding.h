#pragma once
// The engine types a script needs to place, steer and read a walking character: the raw
// input axes and keys, the frame count and time, the character controller, and the animator's controller, states
// and Play (added to the EngineApi.Animator class).
#include <lua.hpp>

namespace GameHost {

void BindEngineApiMotion(lua_State* L);

}  // namespace GameHost
