#pragma once
// What the Lua host adds to its state beside the host classes: frame tasks, the packet
// codec's functions and the per-frame looper.
#include <memory>

#include <lua.hpp>

#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

namespace GameHost {

// Frame-task support for scripts hosted by `host`, and the packet codec's functions.
void RegisterScriptSupport(lua_State* L, engine::Component& host);
// Adds the per-frame looper component to `owner`; returns it.
std::shared_ptr<engine::Component> AttachScriptLooper(lua_State* L, engine::GameObject& owner);

}  // namespace GameHost
