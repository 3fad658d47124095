#pragma once
// A component that carries a script instance: LuaComponent.Add(go, Class[, args]) makes
// the instance with Class:New(), attaches it to `go` and forwards the object's
// lifecycle (Awake, OnEnable, Start, OnDisable, OnDestroy) to the instance's functions
// of those names, each called with the instance and the scene object.
#include <memory>

#include "binding/Binding.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

namespace GameHost {

class LuaComponent : public engine::Component {
 public:
  // The instance; scripts may replace it. Released after OnDestroy.
  binding::LuaTable table;

  // Script operations (LuaComponentBinding.cpp). A nil or destroyed `go`, a class
  // without New, or a New that gives no table: nothing is attached, none is returned.
  static binding::LuaTable Add(binding::LuaValue go, const binding::LuaTable& tableClass);
  static binding::LuaTable AddWithArgs(binding::LuaValue go, const binding::LuaTable& tableClass,
                                       const binding::LuaTable& args);
  // The instance of the first LuaComponent of `go` whose instance's metatable is `table`.
  static binding::LuaTable Get(binding::LuaValue go, const binding::LuaTable& table);

  // Prepares a new state for the forwarding (the binding calls it).
  static void Register(lua_State* L);

  void OnEnable() override { Forward("OnEnable"); }
  void Start() override { Forward("Start"); }
  void OnDisable() override { Forward("OnDisable"); }
  void OnDestroy() override;

 private:
  static binding::LuaTable Attach(binding::LuaValue go, const binding::LuaTable& tableClass,
                                  const binding::LuaTable* args);
  // Calls table[name](table, go[, args]) when it is a function; a script error is
  // logged with its traceback and stays inside this call. Nothing happens without a
  // table or once the host has closed.
  void Forward(const char* name, const binding::LuaTable* args = nullptr);
};

}  // namespace GameHost
