#pragma once
// The multi-value scene helpers, registered as extra methods of classes already bound:
// TransformExtension on EngineApi.Transform, ComponentExtension on EngineApi.Component,
// GObjectExtension on UIKit.UIObject. Setters take the components as separate numbers;
// getters named Raw... return them as several results, so no vector crosses the script
// boundary. A none target (nil, or a destroyed object) makes a setter do nothing and a
// getter return its default.
#include <lua.hpp>

namespace GameHost {

void BindTransformExtension(lua_State* L);
void BindComponentExtension(lua_State* L);
void BindGObjectExtension(lua_State* L);

}  // namespace GameHost
