/*
 * Registers UpdateMove with Lua as an addable component with two methods, one to start a flight
 * and one to stop it; the per-frame work stays in C++.
 */
#include "presentation/UpdateMoveBinding.h"

#include <memory>
#include <optional>

#include "binding/Binding.h"
#include "engine/ui/UIObject.h"
#include "presentation/UpdateMove.h"

void BindUpdateMove(lua_State* L) {
  using engine::ui::UIObject;
  binding::Class<UpdateMove>(L, "UpdateMove")
      .AddableComponent()
      .Method("StartMove",
              [](UpdateMove& m, const std::shared_ptr<UIObject>& mySelf, const std::shared_ptr<UIObject>& target,
                 const glm::vec3& offset, float moveSpeed, int32_t style, std::optional<binding::LuaCallback> luaFunction,
                 std::optional<bool> isMoveOnUI) {
                // An argument left out becomes an empty callback or false, matching the C++
                // defaults.
                m.StartMove(mySelf, target, offset, moveSpeed, style, luaFunction ? std::move(*luaFunction) : binding::LuaCallback(),
                            isMoveOnUI.value_or(false));
              })
      .Method("StopMove", [](UpdateMove& m) { m.StopMove(); });
}
