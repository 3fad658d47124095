/*
 * Lets scripts construct a LuaValueInfo without arguments and read or write its fields, which are
 * bound straight to the data members.
 */
#include "script/LuaValueInfoBinding.h"

#include "binding/Binding.h"
#include "script/LuaValueInfo.h"

namespace GameHost {

void BindLuaValueInfo(lua_State* L) {
  binding::Class<LuaValueInfo>(L, "LuaValueInfo")
      .Constructor<>()
      .Property("name", &LuaValueInfo::name)
      .Property("valueType", &LuaValueInfo::valueType)
      .Property("valueStr", &LuaValueInfo::valueStr)
      .Property("isValue", &LuaValueInfo::isValue);
}

}  // namespace GameHost
