/*
 * Feeds seven figures about the running host into profiler counters on each Update. Start creates
 * the counters and turns the component off when there is no Lua state; Update then gathers the
 * values and samples them. The counters live in process state rather than in the component, so its
 * instances share one set.
 */
#include "profiler/CustomProfilerModule.h"

#include <stdexcept>

#include "binding/ObjectBox.h"
#include "core/ScriptHost.h"
#include "engine/base/Log.h"
#include "engine/base/ProcessState.h"
#include "engine/frame/Time.h"
#include "engine/platform/ProcessMemory.h"
#include "engine/ui/UIObject.h"

namespace Profiling {

namespace {

using Unit = ProfilerMarkerDataUnit;

// Made when the class is first used.
struct CustomCounters {
  // Each counter decides at construction whether it samples, so a setting changed later does not
  // reach these.
  Counter<float> fps{CustomProfilerModule::ModuleName, "FPS", Unit::FrequencyHz};
  Counter<int32_t> luaMemory{CustomProfilerModule::ModuleName, "Lua Memory", Unit::Bytes};
  Counter<int32_t> displayObjects{CustomProfilerModule::ModuleName, "DisplayObject Count", Unit::Count};
  Counter<int32_t> luaObjects{CustomProfilerModule::ModuleName, "Lua Object Count", Unit::Count};
  Counter<int32_t> luaObjectBacks{CustomProfilerModule::ModuleName, "Lua ObjectBack Count", Unit::Count};
  Counter<int64_t> heapSize{CustomProfilerModule::ModuleName, "Managed Heap Size", Unit::Bytes};
  Counter<int64_t> heapUsed{CustomProfilerModule::ModuleName, "Managed Used Size", Unit::Bytes};
};

CustomCounters& Counters() { return engine::ProcessState::Get<CustomCounters>(); }

int32_t LuaHeapBytes() {
  lua_State* L = GameHost::ScriptHost::RunningState();
  // Lua reports its heap as whole kibibytes plus the leftover bytes: 2000 and 100 give 2000 * 1024
  // + 100 = 2048100.
  return L ? lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0) : 0;
}

}  // namespace

ModuleClass CustomProfilerModule::Class() {
  // These names repeat the ones in CustomCounters and are kept in step by hand.
  return ModuleClassOf<CustomProfilerModule>(
      "Profiling.CustomProfilerModule",
      {ModuleName,
       {"FPS", "Lua Memory", "DisplayObject Count", "Lua Object Count", "Lua ObjectBack Count", "Managed Heap Size",
        "Managed Used Size"}});
}

void CustomProfilerModule::Start() {
  Counters();
  try {
    if (!GameHost::ScriptHost::RunningState()) throw std::runtime_error("the Lua host has no state");
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("Custom Start failed: ") + e.what());
    SetEnabled(false);
  }
  started = true;
}

void CustomProfilerModule::Update() {
  if (!started) return;
  lastDeltaTime2 = lastDeltaTime1;
  lastDeltaTime1 = static_cast<float>(engine::Time::unscaledDeltaTime());
  CustomCounters& c = Counters();
  // The rate is averaged over two frames: 0.01 s and 0.03 s give 2 / 0.04 = 50. Both times start
  // at 1000, so the first sample is close to 0. The check below avoids dividing by zero when no
  // time has passed.
  const float frames = lastDeltaTime1 + lastDeltaTime2;
  c.fps.Sample(frames > 0 ? 2.0f / frames : 0.0f);
  c.luaMemory.Sample(LuaHeapBytes());
  c.displayObjects.Sample(static_cast<int32_t>(engine::ui::UIObject::LiveCount()));
  c.luaObjects.Sample(static_cast<int32_t>(binding::LiveBoxCount()));
  c.luaObjectBacks.Sample(static_cast<int32_t>(binding::LiveEngineBoxCount()));
  c.heapSize.Sample(static_cast<int64_t>(engine::ProcessMemory::ReservedBytes()));
  c.heapUsed.Sample(static_cast<int64_t>(engine::ProcessMemory::AllocatedBytes()));
}

}  // namespace Profiling
