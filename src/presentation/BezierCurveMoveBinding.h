#pragma once
#include <lua.hpp>

// BezierCurveMove in the global module.
void BindBezierCurveMove(lua_State* L);
