/*
 * Registers the component as an object-template type and exposes it to Lua with its joystick
 * steering and its two adjustable speeds.
 */
#include "presentation/PlayerMoveCtrlBinding.h"

#include "binding/Binding.h"
#include "presentation/PlayerMoveCtrl.h"

void BindPlayerMoveCtrl(lua_State* L) {
  PlayerMoveCtrl::RegisterComponentType();
  binding::Class<PlayerMoveCtrl>(L, "PlayerMoveCtrl")
      .AddableComponent()
      .Method("UpdateMovement", [](PlayerMoveCtrl& c, float angle) { c.UpdateMovement(angle); })
      .Property("rotateSpeed", &PlayerMoveCtrl::rotateSpeed)
      .Property("jumpSpeed", &PlayerMoveCtrl::jumpSpeed);
}
