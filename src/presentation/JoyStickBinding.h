#pragma once
#include <lua.hpp>

// JoyStick (global module): Init(mainView), OnDestroy().
void BindJoyStick(lua_State* L);
