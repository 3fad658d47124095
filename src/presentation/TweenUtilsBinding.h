#pragma once
#include <lua.hpp>

// TweenUtils in the global module.
void BindTweenUtils(lua_State* L);
// The tweening library's script types TweenUtils takes and returns, in its module:
// Tweening.Ease (the ease kinds) and Tweening.Tweener (the tween handle).
void BindTweening(lua_State* L);
