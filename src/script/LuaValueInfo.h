#pragma once
// Records through which the host describes values to a Lua debugger (LuaDebugTool).
#include <string>

#include "binding/Ref.h"

namespace GameHost {

// One value: its name (a member name, a table key, "[i]" for a list element), its kind
// (a Lua type name or a host class's full name), its text and whether it is a plain
// value (nil, boolean, number, string) rather than something to expand.
struct LuaValueInfo {
  std::string name;
  std::string valueType;
  std::string valueStr;
  bool isValue = false;
};

// A value found by a search: the value, the key it was found under and its description
// as a Lua table.
struct SearchValueInfo {
  binding::LuaRef value;
  std::string key;
  binding::LuaTable luaValueInfo;
};

}  // namespace GameHost
