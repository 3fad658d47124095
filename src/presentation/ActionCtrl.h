#pragma once
// ActionCtrl: gives a character its authored actions. At start it loads the animator
// override "AnimatorOverride/<actionName>" (made the animator's controller) and the
// action configuration "ActionConfig/<actionName>" (an ActionAgent asset,
// engine/scene/ActionAgent.h); then the animation events of its clips, sent to the
// character's object as OnCameraShakeEvent / OnAudioEvent / OnEffectEvent with one int
// `type` = fire index x 10000 + state, shake the main camera (only for the player's own
// character, `myself`), play a one-shot sound at the main camera, or spawn an effect
// from the pool "Effect" under the shared object "EffectPoolPoint".
//
// The point and the pool are ordinary scene objects, so a scene change destroys them:
// they are held weakly and made again by the next ActionCtrl that starts. Loads that
// arrive after the character is gone are dropped; an override that is not a controller
// keeps the current controller (warned); an unreadable configuration keeps the list it
// had (logged). Events with a type <= 0, a fire index of 0 or past the list, or a state
// without an action do nothing.
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/ActionAgent.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

namespace engine {
class Animator;
class SpawnPool;
}  // namespace engine

using engine::AcitonFireData;
using engine::ActionData;
using engine::AniStateType;
using engine::CameraShakeData;
using engine::EffectData;

class ActionCtrl : public engine::Component {
 public:
  static constexpr const char* kEffectPointName = "EffectPoolPoint";
  static constexpr const char* kEffectPoolName = "Effect";
  // Shakes per camera-shake event (the shake lasts kShakeCount / speed seconds).
  static constexpr float kShakeCount = 2;

  std::weak_ptr<engine::Animator> animator;
  std::string actionName;
  std::vector<ActionData> actionList;
  engine::Handle<engine::SpawnPool> effectSpawnPool;
  engine::Handle<engine::GameObject> target;
  float duration = 0;
  bool myself = false;

  // The shared "EffectPoolPoint" while it lives (nullptr otherwise).
  static std::shared_ptr<engine::GameObject> effectPoint();

  const char* TypeName() const override { return "ActionCtrl"; }
  void Awake() override;
  void Start() override;

  void OnCameraShakeEvent(int type);
  void OnAudioEvent(int type);
  void OnEffectEvent(int type);

  // What the loads hand over (public for the loads' callbacks and tests).
  void OnControllerLoaded(const std::shared_ptr<engine::Object>& asset);
  void OnConfigLoaded(const std::shared_ptr<engine::Object>& asset);

 private:
  // The fire data `type` names, or nullptr.
  const AcitonFireData* FindFireData(int type, const ActionData** action = nullptr) const;
  std::shared_ptr<engine::SpawnPool> Pool();
};
