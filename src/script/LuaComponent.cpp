#include "script/LuaComponent.h"

#include <stdexcept>
#include <string>

#include "engine/base/Log.h"

namespace GameHost {

namespace {

// Registry field of the state's call helper.
constexpr const char* kCallHelper = "GameHost.LuaComponent.call";

// t[name](...) when t[name] is a function (metatables followed, as scripts read it),
// else nil; runs inside the binding's protected call, so a failing __index is a script
// error of the call like any other.
constexpr const char* kCallHelperChunk = R"lua(
local type = type
return function(t, name, ...)
  local f = t[name]
  if type(f) == "function" then return (f(...)) end
end
)lua";

binding::LuaFunction CallHelper(lua_State* L, const char* name) {
  lua_getfield(L, LUA_REGISTRYINDEX, kCallHelper);
  binding::LuaFunction helper = binding::LuaFunction::FromStack(L, -1, std::string("LuaComponent.") + name);
  lua_pop(L, 1);
  return helper;
}

// The scene object `go` stands for; null for nil or a destroyed object.
std::shared_ptr<engine::GameObject> SceneObject(const binding::LuaValue& go) {
  if (go.IsNil()) return nullptr;
  if (binding::Box* box = binding::ToBox(go.L, go.index); box && !box->Alive()) return nullptr;
  std::string why;
  auto object = binding::Read<std::shared_ptr<engine::GameObject>>(go.L, go.index, &why);
  if (!object) throw std::runtime_error("LuaComponent: argument 1: " + why);
  return *object;
}

}  // namespace

void LuaComponent::Register(lua_State* L) {
  binding::DoString(L, kCallHelperChunk, "LuaComponent", 1);
  lua_setfield(L, LUA_REGISTRYINDEX, kCallHelper);
}

binding::LuaTable LuaComponent::Attach(binding::LuaValue go, const binding::LuaTable& tableClass,
                                       const binding::LuaTable* args) {
  auto object = SceneObject(go);
  lua_State* L = tableClass.State();
  if (!object || !L) return {};
  const auto instance = CallHelper(L, "New").Call<binding::LuaRef>(tableClass, "New", tableClass);
  // New may have destroyed the object.
  if (instance.Type() != LUA_TTABLE || object->IsDestroyed()) return {};
  instance.Push(L);
  binding::LuaTable table = binding::LuaTable::FromStack(L, -1);
  lua_pop(L, 1);
  // Adding enables the component before its table is set: no OnEnable for this first
  // enabling.
  auto component = object->AddComponent<LuaComponent>();
  component->table = table;
  component->Forward("Awake", args);
  return table;
}

binding::LuaTable LuaComponent::Add(binding::LuaValue go, const binding::LuaTable& tableClass) {
  return Attach(go, tableClass, nullptr);
}

binding::LuaTable LuaComponent::AddWithArgs(binding::LuaValue go, const binding::LuaTable& tableClass,
                                            const binding::LuaTable& args) {
  return Attach(go, tableClass, &args);
}

binding::LuaTable LuaComponent::Get(binding::LuaValue go, const binding::LuaTable& table) {
  auto object = SceneObject(go);
  lua_State* L = table.State();
  if (!object || !L) return {};
  table.Push(L);
  const void* wanted = lua_topointer(L, -1);
  lua_pop(L, 1);
  for (const auto& component : object->GetComponents<LuaComponent>()) {
    if (component->table.State() != L) continue;
    component->table.Push(L);
    bool match = false;
    if (lua_getmetatable(L, -1)) {
      match = lua_topointer(L, -1) == wanted;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (match) return component->table;
  }
  return {};
}

void LuaComponent::Forward(const char* name, const binding::LuaTable* args) {
  lua_State* L = table.State();
  if (!L) return;
  const binding::LuaTable self = table;  // the script may replace `table` meanwhile
  try {
    auto helper = CallHelper(L, name);
    if (args) helper.Call(self, name, self, gameObjectPtr(), *args);
    else helper.Call(self, name, self, gameObjectPtr());
  } catch (const binding::ScriptError& e) {
    binding::LogScriptError(std::string("LuaComponent.") + name, e);
  } catch (const std::exception& e) {
    binding::LogScriptError(std::string("LuaComponent.") + name, binding::ScriptError(e.what(), ""));
  }
}

void LuaComponent::OnDestroy() {
  Forward("OnDestroy");
  table.Release();
}

}  // namespace GameHost
