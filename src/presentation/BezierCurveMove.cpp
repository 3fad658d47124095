/*
 * Moves a UI object along sampled points of a curve, one Update per step. StartMove queues the
 * points and takes the first as the current target; Update steers towards that target and takes
 * the next from the queue when it is reached. Both ways of ending a flight go through Finish,
 * while OnDestroy drops the script function uncalled.
 */
#include "presentation/BezierCurveMove.h"

#include <algorithm>
#include <stdexcept>

#include "engine/base/Random.h"
#include "engine/frame/Time.h"
#include "engine/ui/UIObject.h"
#include "presentation/MoveMath.h"

void BezierCurveMove::StartMove(const std::shared_ptr<engine::ui::UIObject>& self, const glm::vec3& finalPos,
                                float speed, int32_t range, binding::LuaCallback fn) {
  if (!self) throw std::invalid_argument("BezierCurveMove.StartMove: mySelf is nil");
  mySelf = self;
  luaFunction = std::move(fn);  // an earlier function goes uncalled
  moveSpeed = speed;
  const glm::vec3 from = self->displayObject().position();
  // Flying from (0, 0) to (200, 100) with a range of 30 puts the middle point at x 70 to 129 and y
  // 20 to 79.
  glm::vec3 middle = (from + finalPos) / 2.0f;
  middle.x += static_cast<float>(engine::Random::Range(-range, range));
  middle.y += static_cast<float>(engine::Random::Range(-range, range));
  points = {from, middle, finalPos};
  start = true;
  // An accuracy of 0 or less becomes one segment, which avoids a division by zero and leaves at
  // least two points in the queue for the front() below.
  const int32_t segments = std::max(accuracy, 1);
  for (int32_t i = 0; i <= segments; ++i)
    pathPosList.push_back(formula(static_cast<float>(i) / static_cast<float>(segments)));
  targetPos = pathPosList.front();
  pathPosList.pop_front();
}

glm::vec3 BezierCurveMove::lineBezier(float t) const {
  if (points.size() < 2) return glm::vec3(0.0f);
  return points[0] + (points[1] - points[0]) * t;
}

glm::vec3 BezierCurveMove::quardaticBezier(float t) const {
  if (points.size() < 3) return glm::vec3(0.0f);
  return glm::mix(glm::mix(points[0], points[1], t), glm::mix(points[1], points[2], t), t);
}

glm::vec3 BezierCurveMove::cubicBezier(float t) const {
  if (points.size() < 4) return glm::vec3(0.0f);
  const glm::vec3 a = glm::mix(points[0], points[1], t), b = glm::mix(points[1], points[2], t),
                  c = glm::mix(points[2], points[3], t);
  return glm::mix(glm::mix(a, b, t), glm::mix(b, c, t), t);
}

glm::vec3 BezierCurveMove::formula(float t) const {
  switch (points.size()) {
    case 4: return cubicBezier(t);
    case 3: return quardaticBezier(t);
    default: return glm::vec3(0.0f);
  }
}

// The flag and the field are cleared before the call, so a function that calls StartMove on this
// component again keeps its new flight and its new callback.
void BezierCurveMove::Finish() {
  start = false;
  binding::LuaCallback fn = std::move(luaFunction);
  luaFunction = {};
  fn.Invoke();
}

void BezierCurveMove::Update() {
  if (!start) return;
  auto self = mySelf.lock();
  if (!self) {
    pathPosList.clear();
    Finish();
    return;
  }
  const float fraction = std::min(static_cast<float>(engine::Time::time()) * moveSpeed, 1.0f);
  const glm::vec3 next = movemath::Slerp(self->displayObject().position(), targetPos, fraction);
  self->displayObject().SetPosition(next.x, next.y, next.z);
  // At most one point is consumed per frame, so the default 21 points need at least 21 updates.
  if (glm::distance(next, targetPos) >= kReachDistance) return;
  if (!pathPosList.empty()) {
    targetPos = pathPosList.front();
    pathPosList.pop_front();
  } else {
    Finish();
  }
}

void BezierCurveMove::OnDestroy() {
  start = false;
  luaFunction = {};
}
