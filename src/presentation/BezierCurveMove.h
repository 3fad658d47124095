#pragma once
// BezierCurveMove: flies a UI object (`mySelf`) along a quadratic Bézier curve from where
// it is to `finalPos`, bending through a control point near the midpoint, and calls a
// script function on arrival. StartMove samples the curve into `accuracy` + 1 points
// and appends them to `pathPosList` (a start before the last one ended continues after
// the points left from it). Each frame the object slerps towards the next point by the
// fraction seconds-since-the-game-started x `moveSpeed` (clamped to 1: after
// 1 / `moveSpeed` seconds of game time every frame lands on the next point). The flight
// ends after the last point, or at once when `mySelf` is gone (its remaining points are
// dropped); the function is called once and released. A second StartMove and the
// component's destruction release a pending function uncalled.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "binding/Binding.h"
#include "engine/scene/Component.h"

namespace engine::ui {
class UIObject;
}

class BezierCurveMove : public engine::Component {
 public:
  // A path point counts as reached this close.
  static constexpr float kReachDistance = 0.05f;

  const char* TypeName() const override { return "BezierCurveMove"; }

  std::weak_ptr<engine::ui::UIObject> mySelf;
  std::vector<glm::vec3> points;  // the control points
  int32_t accuracy = 20;          // segments of the sampled path
  float moveSpeed = 0.5f;
  bool start = false;
  glm::vec3 targetPos{0};
  std::deque<glm::vec3> pathPosList;
  binding::LuaCallback luaFunction;

  // The control point between the ends is shifted in x and in y by random integers from
  // -range (inclusive) to range (exclusive).
  void StartMove(const std::shared_ptr<engine::ui::UIObject>& mySelf, const glm::vec3& finalPos, float moveSpeed,
                 int32_t range, binding::LuaCallback luaFunction);

  // Points of the curve through `points` at t (0..1): cubic with four control points,
  // quadratic with three, the zero vector with any other number.
  glm::vec3 formula(float t) const;
  // Each of these needs its number of control points (2, 3, 4) and gives the zero
  // vector with fewer.
  glm::vec3 lineBezier(float t) const;
  glm::vec3 quardaticBezier(float t) const;
  glm::vec3 cubicBezier(float t) const;

  void Update() override;
  void OnDestroy() override;

 private:
  void Finish();
};
