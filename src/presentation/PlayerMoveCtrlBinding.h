#pragma once
#include <lua.hpp>

// PlayerMoveCtrl (global module): UpdateMovement(angle), writable rotateSpeed, jumpSpeed.
void BindPlayerMoveCtrl(lua_State* L);
