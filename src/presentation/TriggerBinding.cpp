/*
 * Registers the template component type, then exposes the class to Lua, where Add attaches a
 * Trigger to a game object or returns null without one.
 */
#include "presentation/TriggerBinding.h"

#include <memory>

#include "binding/Binding.h"
#include "engine/scene/GameObject.h"
#include "presentation/Trigger.h"

void BindTrigger(lua_State* L) {
  GameHost::Trigger::RegisterComponentType();
  binding::Class<GameHost::Trigger>(L, "GameHost.Trigger")
      .AddableComponent()
      .StaticFunction("Add",
                      [](const std::shared_ptr<engine::GameObject>& go) {
        return go ? go->AddComponent<GameHost::Trigger>() : nullptr;
      });
}
