#pragma once
// Spawns copies of an object template: when it starts and `Repeating` is set, the first
// copy comes after `StartTime` seconds and one more every `RepeatTime` seconds (a
// `RepeatTime` <= 0 spawns once). A copy appears at this object's position, unrotated,
// and is destroyed `DestroyTimeDelay` seconds later.
#include <memory>

#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/ObjectTemplate.h"

class ObjectInstance : public engine::Component {
 public:
  std::shared_ptr<const engine::ObjectTemplate> prefab;
  bool Repeating = true;
  float RepeatTime = 2;
  float StartTime = 0;
  float DestroyTimeDelay = 2;

  void Start() override;
  // Makes one copy now (nothing without a template).
  void RepeatInstance();

 private:
  engine::FrameTask Repeat();
  engine::FrameTask DestroyLater(engine::Handle<engine::GameObject> copy, float seconds);
};
