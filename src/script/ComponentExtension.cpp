// ComponentExtension: whether a component's scene object is active.
#include "binding/Binding.h"
#include "engine/scene/GameObject.h"
#include "script/SceneExtensions.h"

namespace GameHost {

void BindComponentExtension(lua_State* L) {
  binding::Extend<engine::Component>(L)
      .Method("IsGameObjActiveInHierarchy",
              [](engine::Component* c) { return c && c->gameObject().activeInHierarchy(); })
      .Method("IsGameObjActiveSelf", [](engine::Component* c) { return c && c->gameObject().activeSelf(); });
}

}  // namespace GameHost
