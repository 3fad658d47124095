#pragma once
// The scripts' view of the localisation classes: GameHost.UIPackageHelper,
// GameHost.I18NManager and the enumeration GameHost.LanguageType.
#include <lua.hpp>

namespace GameHost {

void BindUIPackageHelper(lua_State* L);
void BindI18NManager(lua_State* L);
void BindLanguageType(lua_State* L);

}  // namespace GameHost
