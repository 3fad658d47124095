#pragma once
// A particle emitter. The headless engine simulates no particles; it keeps the timing
// values that callers set and read: playback speed, start delay and start lifetime
// (seconds).
#include "engine/scene/Component.h"

namespace engine {

class ParticleSystem : public Component {
 public:
  float playbackSpeed = 1.0f;
  float startDelay = 0.0f;
  float startLifetime = 5.0f;
};

}  // namespace engine
