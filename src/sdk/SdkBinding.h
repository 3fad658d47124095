#pragma once
// The scripts' view of the SDK bridge: the global enumeration `PropEnum` and the classes
// `GameHost.SDKManager` and `GameHost.InteractManager` (below their singleton bases).
#include <lua.hpp>

namespace GameHost {

void BindPropEnum(lua_State* L);
void BindSDKManager(lua_State* L);
void BindInteractManager(lua_State* L);

}  // namespace GameHost
