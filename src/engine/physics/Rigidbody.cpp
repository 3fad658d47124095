/*
 * Builds a btRigidBody from a shape and a mass and carries motion between it and the Transform.
 * The mass sets the direction: a kinematic body (mass 0) reads the Transform before each step, a
 * dynamic one writes it afterwards. Velocities and forces go straight to the Bullet body, and the
 * calls that set them do nothing until SetShape has made one.
 */
#include "engine/physics/Rigidbody.h"

#include <cmath>
#include <stdexcept>

#include <btBulletDynamicsCommon.h>

#include "engine/scene/GameObject.h"

namespace engine {

namespace {
// The downcast holds because SetShape hands SetBody a btRigidBody.
btRigidBody* Body(btCollisionObject* o) { return static_cast<btRigidBody*>(o); }
btVector3 Bt(const glm::vec3& v) { return btVector3(v.x, v.y, v.z); }
glm::vec3 Glm(const btVector3& v) { return glm::vec3(v.x(), v.y(), v.z()); }
}  // namespace

void Rigidbody::SetShape(ColliderShape shape, float mass) {
  // Written as a negated >= so that NaN fails too. The checks and the shape building come before
  // SetBody, so a throw there leaves the earlier body and mass_ as they were.
  if (!(mass >= 0.0f) || !std::isfinite(mass)) throw std::invalid_argument("a rigid body needs a mass of zero or more");
  if (shape.kind == ColliderShape::Kind::Mesh && mass > 0.0f)
    throw std::invalid_argument("a mesh body cannot have mass (meshes are fixed colliders)");
  BulletShape built = BuildBulletShape(shape);
  btVector3 inertia(0, 0, 0);
  if (mass > 0.0f) built.shape->calculateLocalInertia(mass, inertia);
  btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, built.shape.get(), inertia);
  auto body = std::make_unique<btRigidBody>(info);
  if (mass == 0.0f) {
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    // Bullet would otherwise put a resting kinematic body to sleep and stop following its moves.
    body->setActivationState(DISABLE_DEACTIVATION);
  }
  // Must come before SetBody, which may join the world at once: AddTo picks the collision filter
  // through isKinematic(), which reads mass_.
  mass_ = mass;
  SetBody(std::move(shape), std::move(built), std::move(body));
}

void Rigidbody::AddTo(btDiscreteDynamicsWorld& world) {
  using P = btBroadphaseProxy;
  // Kinematic bodies meet what moves and the triggers (Bullet would file them as fixed).
  if (isKinematic()) world.addRigidBody(Body(object_.get()), P::KinematicFilter, P::AllFilter ^ P::StaticFilter ^ P::KinematicFilter);
  else world.addRigidBody(Body(object_.get()));
}
void Rigidbody::RemoveFrom(btDiscreteDynamicsWorld& world) { world.removeRigidBody(Body(object_.get())); }

glm::vec3 Rigidbody::velocity() const { return object_ ? Glm(Body(object_.get())->getLinearVelocity()) : glm::vec3(0); }

void Rigidbody::SetVelocity(const glm::vec3& v) {
  if (!object_) return;
  Body(object_.get())->setLinearVelocity(Bt(v));
  // A sleeping body is not moved by the step, so it is woken for the new velocity to show.
  Body(object_.get())->activate(true);
}

void Rigidbody::AddForce(const glm::vec3& force) {
  if (!object_ || isKinematic()) return;
  Body(object_.get())->applyCentralForce(Bt(force));
  Body(object_.get())->activate(true);
}

void Rigidbody::AddExplosionForce(float force, const glm::vec3& position, float radius, float upwardsModifier) {
  if (!object_ || isKinematic()) return;
  const glm::vec3 centre = Glm(object_->getWorldTransform().getOrigin());
  const float distance = glm::length(centre - position);
  if (radius > 0.0f && distance > radius) return;
  // At distance 4 with radius 10 the falloff is 0.6, so a force of 50 pushes with 30. The distance
  // is taken from the unshifted position; upwardsModifier changes only the direction.
  const float falloff = radius > 0.0f ? 1.0f - distance / radius : 1.0f;
  glm::vec3 away = centre - (position - glm::vec3(0, upwardsModifier, 0));
  const float length = glm::length(away);
  away = length > 1e-6f ? away / length : glm::vec3(0, 1, 0);  // at the centre: straight up
  AddForce(away * (force * falloff));
}

void Rigidbody::BeforeStep() {
  if (isKinematic()) PlaceFromTransform();
}

void Rigidbody::AfterStep() {
  if (isKinematic() || !object_) return;
  const btTransform& t = object_->getWorldTransform();
  const btQuaternion q = t.getRotation();
  const glm::quat r(q.w(), q.x(), q.y(), q.z());
  transform().SetRotation(r);
  // Undoes the offset that PlaceFromTransform adds: an unrotated body at height 5 with center (0,
  // 1, 0) puts the object at height 4.
  transform().SetPosition(Glm(t.getOrigin()) - r * shape_.center);
}

}  // namespace engine
