/*
 * Ties one Bullet collision object to a component and keeps its place in step with the Transform.
 * SetBody installs the object, the enable and disable hooks lead to Join and Leave, and BeforeStep
 * copies the Transform onto it. Join and Leave test inWorld_, so repeated calls do nothing.
 */
#include "engine/physics/PhysicsBody.h"

#include <algorithm>

#include <btBulletDynamicsCommon.h>

#include "engine/scene/GameObject.h"

namespace engine {

PhysicsBody::PhysicsBody() = default;

PhysicsBody::~PhysicsBody() { Leave(); }

PhysicsBody* PhysicsBody::Of(const btCollisionObject* object) {
  return object ? static_cast<PhysicsBody*>(object->getUserPointer()) : nullptr;
}

void PhysicsBody::OnEnable() { Join(); }
void PhysicsBody::OnDisable() { Leave(); }
void PhysicsBody::OnDestroy() { Leave(); }

void PhysicsBody::SetBody(ColliderShape shape, BulletShape built, std::unique_ptr<btCollisionObject> object) {
  // The old object must be out of the world before the next line frees it. object_ is replaced
  // before built_, so the old shape outlives the object that points to it.
  Leave();
  object_ = std::move(object);
  built_ = std::move(built);
  shape_ = std::move(shape);
  object_->setCollisionShape(built_.shape.get());
  object_->setUserPointer(this);
  // NaN equals nothing, so the next PlaceFromTransform places the new object even where the
  // Transform has not moved.
  placedAt_ = glm::vec3(std::numeric_limits<float>::quiet_NaN());
  if (gameObjectPtr()) PlaceFromTransform();
  if (isActiveAndEnabled()) Join();
}

void PhysicsBody::Join() {
  if (!inWorld_ && object_) PhysicsWorld::Join(*this);
}

void PhysicsBody::Leave() {
  if (inWorld_) PhysicsWorld::Leave(*this);
}

btDiscreteDynamicsWorld* PhysicsBody::world() const { return inWorld_ ? PhysicsWorld::WorldOf(*this) : nullptr; }

void PhysicsBody::AddTo(btDiscreteDynamicsWorld& world) { world.addCollisionObject(object_.get()); }
void PhysicsBody::RemoveFrom(btDiscreteDynamicsWorld& world) { world.removeCollisionObject(object_.get()); }

void PhysicsBody::BeforeStep() { PlaceFromTransform(); }

void PhysicsBody::PlaceFromTransform() {
  if (!object_) return;
  const Transform& t = transform();
  const glm::quat r = upright_ ? glm::quat(1, 0, 0, 0) : t.rotation();
  // With center (0, 1, 0), position (5, 0, 0) and a 90 degree turn about z, p is (4, 0, 0); an
  // upright body gets (5, 1, 0).
  const glm::vec3 p = t.position() + r * shape_.center;
  if (p != placedAt_ || r != placedTurn_) PlaceAt(p, r);
}

void PhysicsBody::PlaceAt(const glm::vec3& p, const glm::quat& r) {
  placedAt_ = p;
  placedTurn_ = r;
  object_->setWorldTransform(btTransform(btQuaternion(r.x, r.y, r.z, r.w), btVector3(p.x, p.y, p.z)));
  if (auto* w = world()) w->updateSingleAabb(object_.get());
}

}  // namespace engine
