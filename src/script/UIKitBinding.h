#pragma once
// The UI toolkit as the scripts see it, under the UIKit module (a first subset): objects
// created from added packages, placed on the UI root, with their texts, visibility,
// sizes, progress values and controller pages.
#include <lua.hpp>

namespace GameHost {

void BindUIKit(lua_State* L);

}  // namespace GameHost
