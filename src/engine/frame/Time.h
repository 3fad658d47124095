#pragma once
// Frame time of the engine. Updated by the engine at the start of every frame; read
// on the game thread.
#include <cstdint>

namespace engine {

class Time {
 public:
  // Scaled duration of the current frame, in seconds.
  static double deltaTime();
  static double unscaledDeltaTime();
  // Scaled time since the engine started, in seconds (at the start of this frame).
  static double time();
  static double unscaledTime();
  // Number of the current frame: 1 during the first frame, 0 before it.
  static uint64_t frameCount();
  // Wall-clock seconds since the engine was created or reset.
  static double realtimeSinceStartup();
  static double timeScale();
  static void SetTimeScale(double scale);

 private:
  friend class Engine;
  static void Advance(double unscaledDelta);
};

}  // namespace engine
