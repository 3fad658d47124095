#pragma once
// Brings up the rest of the host once the content is current and forwards the
// application's lifecycle events to the scripts. Init runs, in order: screen and frame
// rate, the UI packages in the current language, the Lua host (the scripts' Main runs
// here), the game-thread queue, the network facade, the device bridge, the low-memory
// subscription; a step that fails stops the rest (BootSteps.h).
#include <cstdint>

#include "core/MonoSingleton.h"

namespace GameHost {

class GameManager : public MonoSingleton<GameManager> {
 public:
  // Drains the game-thread queue; every frame, and scripts may call it too.
  void Update() override;
  void ToggleAutoRotation();
  static bool DeviceAutoRotationIsOn();

  void OnApplicationFocus(bool focus) override;
  void OnLowMemory();

 protected:
  void Init() override;
  void OnDestroy() override;

 private:
  uint64_t lowMemoryListener_ = 0;
};

}  // namespace GameHost
