/*
 * Exposes the profiler's start, stop, reset and report calls to Lua, with the running state as a
 * property; the single-counter getters stay on the C++ side.
 */
#include "profiler/RuntimeProfilerBinding.h"

#include "binding/Binding.h"
#include "profiler/RuntimeProfiler.h"

void BindRuntimeProfiler(lua_State* L) {
  binding::Class<RuntimeProfiler>(L, "RuntimeProfiler")
      .StaticFunction("Start", &RuntimeProfiler::Start)
      .StaticFunction("Stop", &RuntimeProfiler::Stop)
      .StaticFunction("Reset", &RuntimeProfiler::Reset)
      .StaticFunction("GetResult", &RuntimeProfiler::GetResult)
      .StaticProperty("Running", &RuntimeProfiler::Running);
}
