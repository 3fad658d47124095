#pragma once
// MoveMagic: flies a spell effect (its own scene object) to `target` and returns it to
// the effect pool on arrival. Each frame it moves towards the target by
// distance / `duration` x frame time (so it slows as it nears), or, with `duration` 0,
// by the speed the script function "GameLogic.GetAniSpeed" returns (0 when that is
// missing or fails: the effect stands still), and looks at the target. Within 1 unit of
// the target, or when the target is gone, it deactivates its object and despawns it into
// the SpawnPool named "Effect" (looked up again when the one it knew has died, say at a
// scene change). Not visible to the scripts; the action playback drives it through Fly.
#include <memory>

#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

namespace engine {
class SpawnPool;
}

class MoveMagic : public engine::Component {
 public:
  static constexpr float kArriveDistance = 1;
  static constexpr const char* kPoolName = "Effect";

  const char* TypeName() const override { return "MoveMagic"; }

  engine::Handle<engine::GameObject> target;
  float duration = 0;  // seconds; 0: the speed comes from the scripts
  std::weak_ptr<engine::SpawnPool> effectSpawnPool;

  // The MoveMagic of `effect` (added when it has none), sent to `target` to arrive in
  // about `duration` seconds (0: at the scripts' speed). The flight runs while `effect`
  // is active.
  static std::shared_ptr<MoveMagic> Fly(engine::GameObject& effect, const std::shared_ptr<engine::GameObject>& target,
                                        float duration);

  void Start() override;
  void Update() override;

 private:
  // Deactivates the effect and hands it back to the pool.
  void Arrive();
  std::shared_ptr<engine::SpawnPool> Pool();
};
