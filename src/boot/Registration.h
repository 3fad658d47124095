#pragma once
// The script-visible surface of the host: every host class registered in a new Lua
// state, in the fixed order of the module tree.
#include <lua.hpp>

namespace GameHost {

// Registers the global classes, the singleton bases, the module tree and the lazily
// registered engine types; logs "Register lua type cost time: {0}".
void RegisterHostClasses(lua_State* L);

}  // namespace GameHost
