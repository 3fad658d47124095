/*
 * Flies an effect to its target frame by frame and hands it back to a pool. Fly finds or adds the
 * component and sets its goal, Update takes the steps, and Arrive ends the flight. Pool keeps only
 * a weak reference, so the component does not hold the pool alive.
 */
#include "presentation/MoveMagic.h"

#include <exception>

#include "binding/Binding.h"
#include "core/ScriptHost.h"
#include "engine/base/Log.h"
#include "engine/frame/Time.h"
#include "engine/scene/ObjectPool.h"
#include "engine/scene/Transform.h"
#include "presentation/MoveMath.h"

namespace {

// The first result of "GameLogic.GetAniSpeed"; 0 when it is missing (the lookup logs
// the miss), fails or gives no number.
float AniSpeed() {
  lua_State* L = GameHost::ScriptHost::RunningState();
  if (!L) return 0;
  binding::LuaFunction fn = binding::GetFunction(L, "GameLogic.GetAniSpeed", true);
  if (!fn) return 0;
  try {
    return fn.Call<float>();
  } catch (const binding::ScriptError& e) {
    engine::Log::Error(e.Describe());
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("GameLogic.GetAniSpeed: ") + e.what());
  }
  return 0;
}

}  // namespace

std::shared_ptr<MoveMagic> MoveMagic::Fly(engine::GameObject& effect, const std::shared_ptr<engine::GameObject>& to,
                                          float seconds) {
  auto magic = effect.GetComponent<MoveMagic>();
  if (!magic) magic = effect.AddComponent<MoveMagic>();
  if (!magic) return nullptr;
  // An effect that flew before still has its component, so both values are overwritten for each
  // flight.
  magic->target = to;
  magic->duration = seconds;
  return magic;
}

std::shared_ptr<engine::SpawnPool> MoveMagic::Pool() {
  auto pool = effectSpawnPool.lock();
  if (!pool || pool->IsDestroyed()) {
    pool = engine::SpawnPool::Find(kPoolName);
    effectSpawnPool = pool;
  }
  return pool;
}

void MoveMagic::Start() { Pool(); }

void MoveMagic::Update() {
  auto to = target.Lock();
  if (!to) {
    Arrive();
    return;
  }
  engine::Transform& own = transform();
  const glm::vec3 at = to->transform().position();
  const float distance = glm::distance(own.position(), at);
  // At distance 10 with duration 2 the speed is 5, so a frame of 0.1 seconds moves 0.5; the next
  // frame starts from 9.5 with speed 4.75.
  const float speed = duration != 0 ? distance / duration : AniSpeed();
  own.SetPosition(movemath::MoveTowards(own.position(), at, speed * static_cast<float>(engine::Time::deltaTime())));
  // On the target itself there is no direction to look in.
  if (own.position() != at) own.LookAt(at);
  // This is the distance before the step, so a step that comes within range counts as arrival one
  // frame later.
  if (distance <= kArriveDistance) Arrive();
}

void MoveMagic::Arrive() {
  engine::GameObject& effect = gameObject();
  effect.SetActive(false);
  // Without a pool the effect just stays in the scene, inactive.
  if (auto pool = Pool()) pool->Despawn(effect);
}
