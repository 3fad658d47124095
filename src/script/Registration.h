#pragma once
// The script-visible surface of the host: every host class registered in a new Lua
// state, in the fixed order of the module tree.
#include <memory>

#include <lua.hpp>

#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

namespace GameHost {

// Registers the global classes, the singleton bases, the module tree and the lazily
// registered engine types; logs "Register lua type cost time: {0}".
void RegisterHostClasses(lua_State* L);
// Frame-task support for scripts hosted by `host`, and the packet codec's functions.
void RegisterScriptSupport(lua_State* L, engine::Component& host);
// Adds the per-frame looper component to `owner`; returns it.
std::shared_ptr<engine::Component> AttachScriptLooper(lua_State* L, engine::GameObject& owner);

}  // namespace GameHost
