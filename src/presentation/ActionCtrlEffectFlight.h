#pragma once
// The flight of a moving effect (EffectData.bHasMoving) from the character to the
// ActionCtrl's target in `duration` seconds; it returns the instance to `pool` when it
// arrives. This is the one place where ActionCtrl meets MoveMagic.
#include <memory>

namespace engine {
class GameObject;
class SpawnPool;
}  // namespace engine

void StartEffectFlight(engine::GameObject& instance, engine::SpawnPool& pool,
                       std::shared_ptr<engine::GameObject> target, float duration);
