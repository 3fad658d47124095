#pragma once
// A body moved by the physics world: with mass above zero it falls, is pushed by forces
// and writes its place back to its Transform after each step; with mass zero it is
// kinematic (it follows its Transform and pushes dynamic bodies).
#include <glm/glm.hpp>

#include "engine/physics/PhysicsBody.h"

namespace engine {

class Rigidbody : public PhysicsBody {
 public:
  const char* TypeName() const override { return "Rigidbody"; }
  // Builds the body (replacing any earlier one); throws std::invalid_argument for a shape
  // that cannot be built, a negative mass, or a mesh with mass (meshes are fixed only).
  void SetShape(ColliderShape shape, float mass = 1.0f);
  float mass() const { return mass_; }
  bool isKinematic() const { return mass_ == 0.0f; }

  glm::vec3 velocity() const;
  void SetVelocity(const glm::vec3& v);
  // A force applied during the next physics step (then cleared), through the centre.
  void AddForce(const glm::vec3& force);
  // An explosion at `position`: a push away from it, `force` at the centre, falling off
  // linearly to nothing at `radius` (radius 0: no falloff, no limit); bodies farther
  // than `radius` are not pushed. `upwardsModifier` moves the point the push comes from
  // that far below `position`, which lifts the bodies it throws. Measured to the body's
  // centre. Applied during the next step, like AddForce.
  void AddExplosionForce(float force, const glm::vec3& position, float radius, float upwardsModifier = 0.0f);

 protected:
  void AddTo(btDiscreteDynamicsWorld& world) override;
  void RemoveFrom(btDiscreteDynamicsWorld& world) override;
  void BeforeStep() override;
  void AfterStep() override;

 private:
  float mass_ = 1.0f;
};

}  // namespace engine
