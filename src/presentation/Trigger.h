#pragma once
// GameHost.Trigger: sits on an object with a trigger Collider and reports the contacts
// of that trigger to the game scripts: "GameLogic.OnTriggerEnter" and
// "GameLogic.OnTriggerExit", each with the trigger's object and the other object. A
// missing function is skipped (the lookup logs the miss); a script error is logged and
// stays inside the report.
#include <memory>

#include "engine/scene/Component.h"

namespace engine {
class Collider;
class GameObject;
}  // namespace engine

namespace GameHost {

class Trigger : public engine::Component {
 public:
  const char* TypeName() const override { return "Trigger"; }
  void Awake() override { Attach(); }
  // A Collider added after the Trigger is taken up here.
  void Start() override { Attach(); }
  void OnDestroy() override;

  // Object-template type "GameHost.Trigger" (no settings); more calls do nothing.
  static void RegisterComponentType();

 private:
  void Attach();
  void Report(const char* function, engine::GameObject& other);
  std::weak_ptr<engine::Collider> collider_;
};

}  // namespace GameHost
