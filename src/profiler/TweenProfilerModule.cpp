/*
 * Mirrors four tween statistics of the engine into profiler counters, one sample each per update.
 * Start must come first: it watches the statistics and remembers their ids, and until then Update
 * does nothing. OnDestroy gives the watches back. The counters live in the process-wide state,
 * whereas the list of watches belongs to the component.
 */
#include "profiler/TweenProfilerModule.h"

#include "engine/base/ProcessState.h"

namespace Profiling {

namespace {

using Unit = ProfilerMarkerDataUnit;
using engine::profiling::Category;
using engine::profiling::Statistics;

// Each counter and the engine statistic it shows.
struct TweenCounters {
  Counter<int32_t> panelActive{TweenProfilerModule::ModuleName, "PanelUI Tween Active", Unit::Count};
  Counter<int32_t> panelPooled{TweenProfilerModule::ModuleName, "PanelUI Tween Pooled", Unit::Count};
  Counter<int32_t> motionActive{TweenProfilerModule::ModuleName, "MotionKit Active", Unit::Count};
  Counter<int32_t> motionPooled{TweenProfilerModule::ModuleName, "MotionKit Pooled", Unit::Count};
  // Ties each counter to its statistic so that Start and Update can run over the same rows; a
  // further counter needs a row here to be watched and sampled.
  std::pair<Counter<int32_t>*, const char*> rows[4] = {{&panelActive, "UI Tween Active Count"},
                                                       {&panelPooled, "UI Tween Pooled Count"},
                                                       {&motionActive, "Tween Active Count"},
                                                       {&motionPooled, "Tween Pooled Count"}};
  TweenCounters() = default;
  // The rows point at counters inside this same object, so a copy's rows would still feed the
  // original's counters.
  TweenCounters(const TweenCounters&) = delete;
  TweenCounters& operator=(const TweenCounters&) = delete;
};

TweenCounters& Counters() { return engine::ProcessState::Get<TweenCounters>(); }

}  // namespace

ModuleClass TweenProfilerModule::Class() {
  // These names repeat those given to the counters in TweenCounters, so a renamed counter has to
  // be changed in both places.
  return ModuleClassOf<TweenProfilerModule>(
      "Profiling.TweenProfilerModule",
      {ModuleName, {"PanelUI Tween Active", "PanelUI Tween Pooled", "MotionKit Active", "MotionKit Pooled"}});
}

void TweenProfilerModule::Start() {
  // The tween figures come from the statistics their libraries feed: watch them, so that
  // their sources are read every frame.
  for (auto& [counter, stat] : Counters().rows) {
    engine::profiling::StatId id = Statistics::Declare(Category::Memory, stat);
    Statistics::Watch(id);
    // Kept so that OnDestroy can undo exactly the watches made here.
    watched_.push_back(id);
  }
  started = true;
}

// The counts of the last completed frame.
void TweenProfilerModule::Update() {
  if (!started) return;
  // The counters hold 32-bit values, so each statistic is narrowed before it is sampled.
  for (auto& [counter, stat] : Counters().rows)
    counter->Sample(static_cast<int32_t>(Statistics::LastValue(Category::Memory, stat)));
}

void TweenProfilerModule::OnDestroy() {
  for (auto id : watched_) Statistics::Unwatch(id);
  // Emptied so that a second call does not release the same watches again.
  watched_.clear();
}

}  // namespace Profiling
