#pragma once
#include <lua.hpp>

// MyCamera in the global module (a component scripts may add and drive).
void BindMyCamera(lua_State* L);
