#pragma once
#include <lua.hpp>

// GameObjectRef in the global module.
void BindGameObjectRef(lua_State* L);
