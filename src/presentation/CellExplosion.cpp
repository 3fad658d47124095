/*
 * Pushes the rigid-body children of this object outwards once and starts a separate shrinking task
 * for each, which runs until the piece is gone or has zero scale.
 */
#include "presentation/CellExplosion.h"

#include <algorithm>
#include <limits>

#include "engine/base/Random.h"
#include "engine/physics/Rigidbody.h"

void CellExplosion::Start() {
  // A timer of 2 gives 0.005 per frame, so a piece of scale 1 vanishes after about 200 frames.
  // Infinity makes the first step clamp straight to zero.
  size = timer > 0 ? 0.01f / timer : std::numeric_limits<float>::infinity();
  const glm::vec3 center = transform().position();
  for (engine::Transform* child : transform().children()) {
    auto body = child->gameObject().GetComponent<engine::Rigidbody>();
    if (!body) continue;
    body->AddExplosionForce(engine::Random::Range(minForce, maxForce), center, radious);
    StartTask(Shrink(child->gameObject().self()));
  }
}

engine::FrameTask CellExplosion::Shrink(engine::Handle<engine::GameObject> piece) {
  while (size > 0) {
    auto go = piece.Lock();
    if (!go) co_return;
    const glm::vec3 scale = glm::max(go->transform().localScale() - glm::vec3(size), glm::vec3(0.0f));
    go->transform().SetLocalScale(scale);
    if (scale == glm::vec3(0.0f)) co_return;  // nothing left to shrink
    co_await engine::NextFrame{};
  }
}
