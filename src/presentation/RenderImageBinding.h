#pragma once
#include <lua.hpp>

// RenderImage in the global module: New(holder) and the model, camera and background
// operations (presentation/RenderImage.h).
void BindRenderImage(lua_State* L);
