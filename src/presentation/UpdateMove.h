#pragma once
// UpdateMove: flies a UI object (`mySelf`) to another (`target`) and calls a script
// function on arrival. Styles: 1 straight at `moveSpeed` units a second, 2 straight and
// turned to face the way it flies, 3 along an arc `value` units above (or below) the
// straight line; any other style stands still. The destination is the target's position
// plus `offset` (in UI-root coordinates when `isMoveOnUI`), or the fixed `targetPos`
// when an object flies to itself. The flight ends within 16 units of the destination,
// or at once when the target is gone or hidden or `mySelf` is gone: `mySelf` is hidden
// and the function is called once and released. StopMove ends it without the call; a
// second StartMove and the component's destruction release a pending function uncalled.
// Both UI objects are held weakly: a flight never keeps a screen alive.
#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

#include "binding/Binding.h"
#include "engine/scene/Component.h"

namespace engine::ui {
class UIObject;
}

class UpdateMove : public engine::Component {
 public:
  enum Style : int32_t { Straight = 1, Facing = 2, Arc = 3 };
  // The flight ends within this distance of its destination.
  static constexpr float kArriveDistance = 16;
  // Depth of the arc: this times a random -1, 0 or 1.
  static constexpr float kArcDepth = 75;

  const char* TypeName() const override { return "UpdateMove"; }

  std::weak_ptr<engine::ui::UIObject> mySelf, target;
  bool start = false;
  bool isMoveOnUI = false;
  glm::vec3 offset{0};
  glm::vec3 targetPos{0};
  float moveSpeed = 0;
  int32_t style = Straight;
  binding::LuaCallback luaFunction;
  float value = 0;

  void StartMove(const std::shared_ptr<engine::ui::UIObject>& mySelf,
                 const std::shared_ptr<engine::ui::UIObject>& target, const glm::vec3& offset, float moveSpeed,
                 int32_t style, binding::LuaCallback luaFunction = {}, bool isMoveOnUI = false);
  void StopMove();

  void Update() override;
  void OnDestroy() override;

 private:
  // Hides `mySelf`, ends the flight, then calls the function (which may start another).
  void Finish();
};
