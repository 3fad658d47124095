#pragma once
#include <lua.hpp>

// GameHost.Trigger (in the GameHost module): the class scripts add, find and compare.
void BindTrigger(lua_State* L);
