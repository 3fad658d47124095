#pragma once
// RuntimeProfiler for the scripts (global module).
#include <lua.hpp>

void BindRuntimeProfiler(lua_State* L);
