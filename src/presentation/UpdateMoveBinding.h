#pragma once
#include <lua.hpp>

// UpdateMove in the global module.
void BindUpdateMove(lua_State* L);
