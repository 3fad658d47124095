/*
 * Lets Lua scripts add the joystick component, build it on a view and drop it early through
 * OnDestroy.
 */
#include "presentation/JoyStickBinding.h"

#include <memory>

#include "binding/Binding.h"
#include "presentation/JoyStick.h"

void BindJoyStick(lua_State* L) {
  binding::Class<JoyStick>(L, "JoyStick")
      .AddableComponent()
      .Method("Init", [](JoyStick& j, std::shared_ptr<engine::ui::UIObject> view) { j.Init(view); })
      .Method("OnDestroy", [](JoyStick& j) { j.OnDestroy(); });
}
