#pragma once
// The "Custom" profiler module: frame rate, Lua memory, UI display objects, the binding
// layer's object boxes and the host heap, sampled every frame while counters sample.
#include "engine/scene/Component.h"
#include "profiler/Modules.h"

namespace Profiling {

class CustomProfilerModule : public engine::Component {
 public:
  static constexpr const char* ModuleName = "Custom";
  static ModuleClass Class();
  const char* TypeName() const override { return "CustomProfilerModule"; }

  void Start() override;
  void Update() override;

  bool started = false;
  float lastDeltaTime1 = 1000;
  float lastDeltaTime2 = 1000;
};

}  // namespace Profiling
