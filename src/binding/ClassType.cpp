// Class tables standing for their class (ClassType, ComponentType arguments) and the
// component look-up and creation by class that they serve.
#include <string>

#include "binding/Class.h"
#include "binding/ObjectBox.h"
#include "engine/scene/GameObject.h"

namespace binding {

namespace detail {

const ClassInfo* ClassOfTable(lua_State* L, int i) {
  if (lua_type(L, i) != LUA_TTABLE || !lua_getmetatable(L, i)) return nullptr;
  lua_pushlightuserdata(L, const_cast<char*>(&kClassKey));
  lua_rawget(L, -2);
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  return cls;
}

}  // namespace detail

std::shared_ptr<engine::Component> FindComponent(const engine::GameObject& go, ComponentType type) {
  if (!type.cls || !type.cls->isInstance) return nullptr;
  for (auto& component : go.components())
    if (type.cls->isInstance(*component)) return component;
  return nullptr;
}

std::shared_ptr<engine::Component> AddComponent(engine::GameObject& go, ComponentType type, std::string* why) {
  if (!type.cls) return nullptr;
  if (!type.cls->addComponent) {
    if (why) *why = type.cls->fullName + " cannot be added by scripts";
    return nullptr;
  }
  return type.cls->addComponent(go);
}

}  // namespace binding
