#include "engine/physics/CharacterController.h"

#include <algorithm>
#include <cmath>

#include <btBulletDynamicsCommon.h>

#include "engine/scene/GameObject.h"

namespace engine {

namespace {

// Slides per move: a corner takes two, a third catches the rare wedge.
constexpr int kMaxSlides = 4;

// The closest solid hit of a sweep, leaving out the capsule itself, triggers, and
// surfaces the motion leaves or grazes (so that sliding along the ground goes on).
struct SweepHit : btCollisionWorld::ClosestConvexResultCallback {
  const btCollisionObject* self;
  btVector3 direction;
  SweepHit(const btCollisionObject* self, const btVector3& from, const btVector3& to, const btVector3& direction)
      : ClosestConvexResultCallback(from, to), self(self), direction(direction) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (other == self || (other->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE)) return false;
    return ClosestConvexResultCallback::needsCollision(proxy);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
    btVector3 normal = normalInWorldSpace
                           ? result.m_hitNormalLocal
                           : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
    if (normal.dot(direction) > -1e-4f) return 1;
    return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
  }
};

}  // namespace

CharacterController::CharacterController() { upright_ = true; }

void CharacterController::Awake() {
  if (!hasBody()) SetCapsule(0.5f, 2.0f);
}

void CharacterController::SetCapsule(float radius, float height, glm::vec3 center) {
  ColliderShape shape = ColliderShape::Capsule(radius, height, center);
  BulletShape built = BuildBulletShape(shape);
  auto object = std::make_unique<btCollisionObject>();
  object->setCollisionFlags(object->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
  object->setActivationState(DISABLE_DEACTIVATION);
  SetBody(std::move(shape), std::move(built), std::move(object));
}

// Moves are sweeps, which see everything solid; the broadphase pairs a controller only
// with what it can push or set off (rigid bodies, triggers), not with fixed colliders or
// other controllers, which cost a pair each and do nothing.
void CharacterController::AddTo(btDiscreteDynamicsWorld& world) {
  using P = btBroadphaseProxy;
  world.addCollisionObject(object_.get(), P::CharacterFilter, P::AllFilter ^ P::StaticFilter ^ P::CharacterFilter);
}

int CharacterController::Move(const glm::vec3& motion) {
  btDiscreteDynamicsWorld* w = world();
  flags_ = CollidedNone;
  if (!w || !std::isfinite(motion.x) || !std::isfinite(motion.y) || !std::isfinite(motion.z)) return flags_;
  auto* capsule = static_cast<btConvexShape*>(built_.shape.get());
  const float groundY = std::cos(glm::radians(std::clamp(slopeLimit, 0.0f, 90.0f)));
  const glm::vec3 start = transform().position() + shape_.center;
  btVector3 position(start.x, start.y, start.z);
  btVector3 remaining(motion.x, motion.y, motion.z);
  btTransform from, to;
  from.setIdentity();
  to.setIdentity();
  for (int slide = 0; slide < kMaxSlides && remaining.length2() > 1e-12f; ++slide) {
    const btScalar length = remaining.length();
    const btVector3 direction = remaining / length;
    from.setOrigin(position);
    to.setOrigin(position + remaining);
    SweepHit hit(object_.get(), position, position + remaining, direction);
    w->convexSweepTest(capsule, from, to, hit);
    if (!hit.hasHit()) {
      position += remaining;
      break;
    }
    btVector3 normal = hit.m_hitNormalWorld;
    if (normal.length2() < 1e-12f) break;
    normal.normalize();
    if (normal.y() >= groundY) flags_ |= CollidedBelow;
    else if (normal.y() <= -groundY) flags_ |= CollidedAbove;
    else flags_ |= CollidedSides;
    const btScalar travel = std::max<btScalar>(0, hit.m_closestHitFraction * length - skinWidth);
    position += direction * travel;
    const btVector3 left = direction * (length - travel);
    remaining = left - normal * left.dot(normal);
  }
  const glm::vec3 centre(position.x(), position.y(), position.z());
  transform().SetPosition(centre - shape_.center);
  PlaceAt(centre, glm::quat(1, 0, 0, 0));
  return flags_;
}

}  // namespace engine
