/*
 * Registers the sampling functions under the global-style name LuaProfiler. The property list
 * reads through GetList and writes through SetList, so assigning it also resets totals and open
 * samples.
 */
#include "script/LuaProfilerBinding.h"

#include "binding/Binding.h"
#include "script/LuaProfiler.h"

namespace GameHost {

void BindLuaProfiler(lua_State* L) {
  binding::Class<LuaProfiler>(L, "LuaProfiler")
      .StaticFunction("Clear", &LuaProfiler::Clear)
      .StaticFunction("GetID", &LuaProfiler::GetID)
      .StaticFunction("BeginSample", &LuaProfiler::BeginSample)
      .StaticFunction("EndSample", &LuaProfiler::EndSample)
      .StaticProperty("list", &LuaProfiler::GetList, &LuaProfiler::SetList);
}

}  // namespace GameHost
