#pragma once
#include <lua.hpp>

// ActionCtrl in the global module (a component scripts add and set up before it starts).
void BindActionCtrl(lua_State* L);
