#pragma once
// The scripts' view of the SDK bridge: the global enumeration `PropEnum` and the class
// `GameHost.SDKManager` (below its singleton base).
#include <lua.hpp>

namespace GameHost {

void BindPropEnum(lua_State* L);
void BindSDKManager(lua_State* L);

}  // namespace GameHost
