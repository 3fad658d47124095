#pragma once
// The "Tween" profiler module: active and pooled tweens of the UI toolkit and of the
// tweening library, read from the engine statistics their owners feed.
#include "engine/scene/Component.h"
#include "profiler/Modules.h"

namespace Profiling {

class TweenProfilerModule : public engine::Component {
 public:
  static constexpr const char* ModuleName = "Tween";
  static ModuleClass Class();
  const char* TypeName() const override { return "TweenProfilerModule"; }

  void Start() override;
  void Update() override;
  void OnDestroy() override;

  bool started = false;

 private:
  std::vector<engine::profiling::StatId> watched_;
};

}  // namespace Profiling
