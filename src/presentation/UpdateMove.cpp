/*
 * Moves one UI object toward another, a step per frame, and reports the landing to a script.
 * StartMove stores the flight's settings, Update reads them each frame while `start` is set, and
 * Finish closes the flight from either of Update's two endings. Because the objects are held
 * weakly, Update locks both again every frame before it touches them.
 */
#include "presentation/UpdateMove.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/base/Random.h"
#include "engine/frame/Time.h"
#include "engine/ui/UIObject.h"
#include "presentation/MoveMath.h"

using engine::ui::UIObject;

namespace {

constexpr float kDegreesPerRadian = 57.29578f;

glm::vec3 PositionOf(UIObject& o) { return o.displayObject().position(); }

// The object's origin in UI-root coordinates: its position and its parents'.
glm::vec2 RootPositionOf(const UIObject& o) {
  glm::vec2 at(0.0f);
  // Only positions are summed; a parent's scale or rotation plays no part.
  for (const UIObject* p = &o; p; p = p->parent()) at += glm::vec2(p->x(), p->y());
  return at;
}

}  // namespace

void UpdateMove::StartMove(const std::shared_ptr<UIObject>& self, const std::shared_ptr<UIObject>& to,
                           const glm::vec3& off, float speed, int32_t kind, binding::LuaCallback fn, bool onUI) {
  // The check comes before the first assignment, so a nil object leaves a running flight as it
  // was.
  if (!self) throw std::invalid_argument("UpdateMove.StartMove: mySelf is nil");
  mySelf = self;
  target = to;
  offset = off;
  moveSpeed = speed;
  style = kind;
  luaFunction = std::move(fn);  // an earlier function goes uncalled
  isMoveOnUI = onUI;
  // Fixed now for an object that flies to itself: a destination read from its live position would
  // move along with it.
  targetPos = offset + PositionOf(*self);
  value = kArcDepth * static_cast<float>(engine::Random::Range(-1, 2));
  start = true;
}

void UpdateMove::StopMove() {
  start = false;
  luaFunction = {};
}

void UpdateMove::Finish() {
  start = false;
  if (auto self = mySelf.lock()) self->SetVisible(false);
  // The function leaves the member before the call, since it may call StartMove, and clearing the
  // member afterwards would wipe the new flight's function.
  binding::LuaCallback fn = std::move(luaFunction);
  luaFunction = {};
  fn.Invoke();
}

void UpdateMove::Update() {
  if (!start) return;
  auto self = mySelf.lock();
  auto to = target.lock();
  if (!self || !to || !to->visible()) {
    Finish();
    return;
  }
  const glm::vec3 own = PositionOf(*self);
  const glm::vec3 p(own.x, own.y, 0.0f);
  glm::vec3 d;
  if (self == to) d = targetPos;
  else if (isMoveOnUI) d = glm::vec3(RootPositionOf(*to) + glm::vec2(offset), 0.0f);
  else d = glm::vec3(glm::vec2(PositionOf(*to)) + glm::vec2(offset), 0.0f);
  const bool arrived = glm::distance(p, d) <= kArriveDistance;

  // The step of this frame runs on arrival too; the function is called after it.
  const float dt = static_cast<float>(engine::Time::deltaTime());
  switch (style) {
    case Arc: {
      const glm::vec3 centre((p.x + d.x) / 2, (p.y + d.y) / 2 - value, d.z / 2);
      // The fraction of the arc covered this frame: speed 200 and 0.02 s give 200 * 0.02 / 100 =
      // 0.04. The clamp keeps a long frame from passing 1.
      const float fraction = std::clamp(moveSpeed * dt / 100, 0.0f, 1.0f);
      const glm::vec3 next = centre + movemath::Slerp(own - centre, PositionOf(*to) + offset - centre, fraction);
      self->displayObject().SetPosition(next.x, next.y, next.z);
      break;
    }
    case Facing:
    case Straight: {
      if (style == Facing) {
        const glm::vec3 dir = movemath::Normalized(d - p);
        self->displayObject().SetRotation(std::atan2(dir.y, dir.x) * kDegreesPerRadian + 180);
      }
      const glm::vec3 next = movemath::MoveTowards(p, d, moveSpeed * dt);
      self->displayObject().SetPosition(next.x, next.y, next.z);
      break;
    }
    default:
      break;
  }
  if (arrived) Finish();
}

void UpdateMove::OnDestroy() {
  start = false;
  luaFunction = {};
}
