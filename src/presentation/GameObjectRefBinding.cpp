/*
 * Gives Lua access to GameObjectRef and its two lists. The getters return copies, so changing a
 * fetched list reaches the component only when the list is assigned back.
 */
#include "presentation/GameObjectRefBinding.h"

#include <memory>
#include <string>
#include <vector>

#include "binding/Binding.h"
#include "presentation/GameObjectRef.h"

void BindGameObjectRef(lua_State* L) {
  using GameHost::GameObjectRef;
  using Objects = std::vector<std::shared_ptr<engine::GameObject>>;
  // Writing either list rebuilds the map, so scripts that fill the lists after adding
  // the component find their objects at once.
  binding::Class<GameObjectRef>(L, "GameObjectRef")
      .AddableComponent()
      .StaticFunction("Add", [](const std::shared_ptr<engine::GameObject>& go) {
        return go ? go->AddComponent<GameObjectRef>() : nullptr;
      })
      .Method("GetObjByName", &GameObjectRef::GetObjByName)
      .Property("nameList", [](GameObjectRef& r) { return r.nameList; },
                [](GameObjectRef& r, const std::vector<std::string>& names) {
                  // Build runs after each single assignment. Setting three names while objList is
                  // still empty therefore warns about 0 objects for 3 names; assigning objList
                  // first avoids that.
                  r.nameList = names;
                  r.Build();
                })
      .Property("objList", [](GameObjectRef& r) { return r.objList; },
                [](GameObjectRef& r, const Objects& objects) {
                  r.objList = objects;
                  r.Build();
                });
}
