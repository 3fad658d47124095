#pragma once
// Base of the components that own a body in the physics world (Collider, Rigidbody,
// CharacterController). The body is in the world while the component is enabled and
// its object active; destroying the component or its object takes the body out.
#include <limits>
#include <memory>

#include <glm/gtc/quaternion.hpp>

#include "engine/physics/ColliderShape.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Component.h"

class btCollisionObject;
class btDiscreteDynamicsWorld;

namespace engine {

class PhysicsBody : public Component {
 public:
  PhysicsBody();
  ~PhysicsBody() override;

  const ColliderShape& shape() const { return shape_; }
  bool hasBody() const { return object_ != nullptr; }
  bool inWorld() const { return inWorld_; }
  btCollisionObject* bulletObject() const { return object_.get(); }
  // The component whose body `object` is; nullptr for a Bullet object of no component.
  static PhysicsBody* Of(const btCollisionObject* object);

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 protected:
  friend class PhysicsWorld;
  // Replaces the body: `object` with `shape` built into it (its shape pointer set here).
  // The body joins the world at once when the component is active and enabled.
  void SetBody(ColliderShape shape, BulletShape built, std::unique_ptr<btCollisionObject> object);
  // Joins and leaves the world (a rigid body joins as one).
  virtual void AddTo(btDiscreteDynamicsWorld& world);
  virtual void RemoveFrom(btDiscreteDynamicsWorld& world);
  // Around each fixed step: take the place from the Transform / give it back.
  virtual void BeforeStep();
  virtual void AfterStep() {}
  // After each step and before any trigger reports (triggers collect their contacts).
  virtual void CollectContacts(btDiscreteDynamicsWorld& /*world*/) {}
  virtual void ReportContacts() {}

  // The body's world transform from the object's Transform (with the shape's centre);
  // nothing to do when the Transform has not moved since the last placing.
  void PlaceFromTransform();
  // Puts the body's centre at `centre` with rotation `rotation` (world).
  void PlaceAt(const glm::vec3& centre, const glm::quat& rotation);
  // The world the body is in (none when not in one).
  btDiscreteDynamicsWorld* world() const;

  // The body keeps the world's axes whatever the object's rotation (the centre is not
  // turned either).
  bool upright_ = false;
  ColliderShape shape_;
  BulletShape built_;
  std::unique_ptr<btCollisionObject> object_;

 private:
  void Join();
  void Leave();
  // Where the body was last placed (not a number: not yet).
  glm::vec3 placedAt_{std::numeric_limits<float>::quiet_NaN()};
  glm::quat placedTurn_{1, 0, 0, 0};
  bool inWorld_ = false;
  std::weak_ptr<PhysicsWorld::Impl> worldImpl_;
};

}  // namespace engine
