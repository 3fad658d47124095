/*
 * Plays the camera shakes, sounds and effects that a character's animation clips ask for. Awake
 * registers the event handlers, and Start requests the animator controller and the action list by
 * `actionName`. Each event carries one int that FindFireData decodes into an entry of
 * `actionList`; with no matching entry the event does nothing. Effects come from a pool that
 * controllers find by name, kept under a common effect point object that is created again when it
 * has gone.
 */
#include "presentation/ActionCtrl.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/assets/Assets.h"
#include "engine/base/Log.h"
#include "engine/base/ProcessState.h"
#include "engine/scene/Animator.h"
#include "engine/scene/AnimatorController.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CameraShake.h"
#include "engine/scene/ObjectPool.h"
#include "engine/scene/ObjectTemplate.h"
#include "engine/scene/OneShotAudio.h"
#include "presentation/MoveMagic.h"
#include "resources/ResourceManager.h"

namespace {

// Shared by every ActionCtrl; weak, since a scene change destroys it.
struct EffectPointState {
  engine::Handle<engine::GameObject> point;
};

// The state holds only a weak handle, so a failed lock means that no point exists yet or that the
// old one was destroyed; either way a new one replaces it.
std::shared_ptr<engine::GameObject> EnsureEffectPoint() {
  auto& state = engine::ProcessState::Get<EffectPointState>();
  if (auto point = state.point.Lock()) return point;
  auto point = engine::GameObject::Create(ActionCtrl::kEffectPointName);
  state.point = point;
  return point;
}

void Warn(const ActionData& action, const AcitonFireData& fire, const char* what) {
  engine::Log::Warning(action.aniClipPath + " " + fire.subNodeName + " " + what);
}

}  // namespace

// Only looks: gives null when there is no effect point, where EnsureEffectPoint would create one.
std::shared_ptr<engine::GameObject> ActionCtrl::effectPoint() {
  return engine::ProcessState::Get<EffectPointState>().point.Lock();
}

void ActionCtrl::Awake() {
  // The animator's clip events arrive by send-message with the int as text.
  using Event = void (ActionCtrl::*)(int);
  const std::pair<const char*, Event> events[] = {{"OnCameraShakeEvent", &ActionCtrl::OnCameraShakeEvent},
                                                  {"OnAudioEvent", &ActionCtrl::OnAudioEvent},
                                                  {"OnEffectEvent", &ActionCtrl::OnEffectEvent}};
  for (const auto& [name, event] : events)
    RegisterMessageHandler(name, [this, name = std::string(name), event = event](const std::string& arg) {
      int type = 0;
      auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), type);
      // The whole text has to be an int. Empty text, "12x" and numbers too large for an int are
      // logged and dropped, so no handler runs with a partly read value.
      if (ec != std::errc() || end != arg.data() + arg.size()) {
        engine::Log::Warning("ActionCtrl." + name + ": \"" + engine::Log::Excerpt(arg) + "\" is not an int");
        return;
      }
      (this->*event)(type);
    });
}

void ActionCtrl::Start() {
  EnsureEffectPoint();
  // Set before the loads are requested, because OnControllerLoaded needs it and returns silently
  // without an animator.
  animator = gameObject().GetComponent<engine::Animator>();
  // Called for its side effect: the pool is found or created and its handle cached before the
  // first effect event needs it.
  Pool();
  // The callbacks hold this weak handle instead of a strong pointer, so a pending load does not
  // keep the character alive.
  auto self = engine::Handle<ActionCtrl>(engine::SharedFrom(this));
  auto rm = GameHost::ResourceManager::Instance();
  using Loaded = void (ActionCtrl::*)(const std::shared_ptr<engine::Object>&);
  const std::pair<const char*, Loaded> loads[] = {{"AnimatorOverride/", &ActionCtrl::OnControllerLoaded},
                                                  {"ActionConfig/", &ActionCtrl::OnConfigLoaded}};
  for (const auto& [folder, loaded] : loads)
    rm->LoadResAsset(folder + actionName, actionName, [self, loaded = loaded](std::shared_ptr<engine::Object> asset) {
      // A character destroyed while its assets were on the way takes nothing.
      if (auto ctrl = self.Lock()) ((*ctrl).*loaded)(asset);
    });
}

// Tries the cached handle, then a pool with the same name, and creates one only when both fail.
// Several characters therefore share one pool, and a stale handle repairs itself at the next call.
std::shared_ptr<engine::SpawnPool> ActionCtrl::Pool() {
  if (auto pool = effectSpawnPool.Lock()) return pool;
  auto pool = engine::SpawnPool::Find(kEffectPoolName);
  if (!pool) {
    auto holder = engine::GameObject::Create(kEffectPoolName);
    pool = holder->AddComponent<engine::SpawnPool>();
    pool->SetPoolName(kEffectPoolName);
  }
  // Reached only when the cached handle was empty. An existing pool is also placed under the
  // current effect point, which may be newer than the pool.
  pool->transform().SetParent(&EnsureEffectPoint()->transform(), false);
  effectSpawnPool = pool;
  return pool;
}

void ActionCtrl::OnControllerLoaded(const std::shared_ptr<engine::Object>& asset) {
  auto anim = animator.lock();
  // Holding a shared pointer does not prove that the component still lives in the scene, so the
  // destroyed state is tested as well.
  if (!anim || anim->IsDestroyed()) return;
  if (auto controller = std::dynamic_pointer_cast<const engine::AnimatorController>(asset)) {
    anim->SetController(controller);
    return;
  }
  engine::Log::Warning("ActionCtrl: AnimatorOverride/" + actionName + " is not an animator controller; " +
                       gameObject().GetName() + " keeps its controller");
}

void ActionCtrl::OnConfigLoaded(const std::shared_ptr<engine::Object>& asset) {
  const std::string where = "ActionCtrl: ActionConfig/" + actionName;
  // The configuration is accepted in two forms: an agent that is already parsed, whose list is
  // copied, or a text asset of the matching kind, which is parsed below.
  if (auto agent = std::dynamic_pointer_cast<const engine::ActionAgent>(asset)) {
    actionList = agent->actionList;
    return;
  }
  auto text = std::dynamic_pointer_cast<const engine::TextAsset>(asset);
  if (!text || text->kind() != engine::ActionAgent::kKind) {
    engine::Log::Warning(where + " is not an action agent; the actions are unchanged");
    return;
  }
  try {
    // The assignment happens only after Parse returns, so a malformed configuration leaves the
    // earlier list whole. Only std::invalid_argument is handled; other exceptions pass to the
    // caller.
    actionList = engine::ActionAgent::Parse(text->bytes())->actionList;
  } catch (const std::invalid_argument& e) {
    engine::Log::Error(where + ": " + e.what() + "; the actions are unchanged");
  }
}

// The number packs two values: the low four decimal digits are the animation state, and the rest
// is a position counted from 1. So 20003 means state 3, second entry, index 1 in
// `actionFireDatas`. A plain 3 has position 0 and finds nothing.
const AcitonFireData* ActionCtrl::FindFireData(int type, const ActionData** found) const {
  if (type <= 0) return nullptr;
  const int state = type % 10000;
  const size_t k = static_cast<size_t>(type / 10000);
  for (const ActionData& action : actionList) {
    if (static_cast<int>(action.aniStateType) != state) continue;
    // The first action with the right state decides. If it has too few entries the search ends
    // here, and later actions with the same state are not tried.
    if (k == 0 || action.actionFireDatas.size() < k) return nullptr;
    if (found) *found = &action;
    // The pointers lead into `actionList`, so they hold only until a newly loaded configuration
    // replaces the list.
    return &action.actionFireDatas[k - 1];
  }
  return nullptr;
}

void ActionCtrl::OnCameraShakeEvent(int type) {
  // Events on characters without `myself` set do not move the camera.
  if (!myself) return;
  const AcitonFireData* fire = FindFireData(type);
  // A fire time of 0 marks an entry that has no shake; the sound and effect handlers read their
  // own fire times the same way.
  if (!fire || fire->cameraShakeData.fireTime == 0) return;
  auto camera = engine::Camera::main();
  if (!camera) {
    engine::Log::Warning("ActionCtrl: no main camera, the camera shake is skipped");
    return;
  }
  // The engine's shake swings the camera's position: the amount's length is its reach,
  // `speed` its swings per second; the rotation amount and distance have no part in it.
  const CameraShakeData& s = fire->cameraShakeData;
  // The duration is the number of swings divided by swings per second, so a higher speed shortens
  // the shake and does not add swings.
  engine::CameraShake::On(*camera)->Shake(glm::length(s.shakeAmount), kShakeCount / s.speed, s.speed);
}

void ActionCtrl::OnAudioEvent(int type) {
  const ActionData* action = nullptr;
  const AcitonFireData* fire = FindFireData(type, &action);
  // NaN compares unequal to 0, so it needs its own test to count as no sound.
  if (!fire || !(fire->audioData.fireTime != 0) || std::isnan(fire->audioData.fireTime)) return;
  if (fire->audioData.audioClip.empty()) return Warn(*action, *fire, "audioClip is null");
  auto camera = engine::Camera::main();
  // The clip plays at the camera's position, not at the character's, or at the origin when there
  // is no main camera.
  const glm::vec3 at = camera ? camera->transform().position() : glm::vec3(0);
  engine::OneShotAudio::PlayClipAtPoint(fire->audioData.audioClip, at);
}

void ActionCtrl::OnEffectEvent(int type) {
  // Run is refused whatever the entry position, before any lookup. The sound and shake handlers
  // have no such exception.
  if (type % 10000 == static_cast<int>(AniStateType::Run)) return;
  const ActionData* action = nullptr;
  const AcitonFireData* fire = FindFireData(type, &action);
  if (!fire || fire->effectData.fireTime == 0) return;
  const EffectData& e = fire->effectData;
  if (!e.effectObj) return Warn(*action, *fire, "effectObj is null");
  auto pool = Pool();
  // The pool is keyed by prefab name, so a prefab is added at its first use and later events reuse
  // it.
  if (!pool->HasPrefab(e.effectObj->GetName())) pool->AddPrefab(e.effectObj);
  auto instance = pool->Spawn(e.effectObj->GetName(), glm::vec3(0), glm::quat(1, 0, 0, 0));
  if (!instance) return;
  // The parent is set before the local values, so `offsetPos` is measured in the character's own
  // space and turns with it.
  instance->transform().SetParent(&transform(), false);
  instance->transform().SetLocalPosition(e.offsetPos);
  instance->transform().SetLocalEulerAngles(glm::vec3(0));
  // A moving effect starts at the character but must not follow it, so it is moved to the effect
  // point with its world position kept, and its scale is set to 1 there. If MoveMagic starts no
  // flight, nothing would hand the effect back later, so it is despawned at once. An effect that
  // does not move stays attached, and its return is scheduled after `deadTime`.
  if (e.bHasMoving) {
    instance->transform().SetParent(&EnsureEffectPoint()->transform(), true);
    instance->transform().SetLocalScale(glm::vec3(1));
    // The flight hands the effect back to this pool when it arrives.
    if (auto magic = MoveMagic::Fly(*instance, target.Lock(), duration)) magic->effectSpawnPool = pool;
    else pool->Despawn(*instance, 0.0f);
  } else {
    // A linked effect stays on the character until then; both go back under the pool.
    pool->Despawn(*instance, e.deadTime);
  }
}
