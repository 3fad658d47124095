#include "presentation/ActionCtrlEffectFlight.h"

#include "engine/scene/GameObject.h"
#include "engine/scene/ObjectPool.h"

// Until MoveMagic drives the flight, the effect stays where it was placed and goes back
// to the pool when the flight would have ended, so no instance is left out.
void StartEffectFlight(engine::GameObject& instance, engine::SpawnPool& pool,
                       std::shared_ptr<engine::GameObject> /*target*/, float duration) {
  pool.Despawn(instance, duration > 0 ? duration : 0.0f);
}
