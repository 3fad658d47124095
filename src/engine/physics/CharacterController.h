#pragma once
// A capsule that walks: Move sweeps it through the physics world at once (not at the
// next step), sliding along what it hits, and reports which of its sides touched
// something. It is not pushed by forces or gravity; the caller adds its own falling.
// The capsule stays upright whatever the object's rotation.
#include <glm/glm.hpp>

#include "engine/physics/PhysicsBody.h"

namespace engine {

// Bits of CharacterController::Move's result.
enum CollisionFlags : int { CollidedNone = 0, CollidedSides = 1, CollidedAbove = 2, CollidedBelow = 4 };

class CharacterController : public PhysicsBody {
 public:
  CharacterController();
  const char* TypeName() const override { return "CharacterController"; }
  // The default capsule (radius 0.5, height 2) unless one was set.
  void Awake() override;

  // Surfaces up to this steep (degrees) are ground (CollidedBelow); as steep the other
  // way, a ceiling (CollidedAbove); anything between, a wall (CollidedSides).
  float slopeLimit = 45.0f;
  // Gap kept between the capsule and what it stops at.
  float skinWidth = 0.01f;

  float radius() const { return shape_.radius; }
  float height() const { return shape_.height; }
  glm::vec3 center() const { return shape_.center; }
  // Rebuilds the capsule; throws std::invalid_argument when it cannot be built.
  void SetCapsule(float radius, float height, glm::vec3 center = glm::vec3(0.0f));

  // Moves the object by `motion` (world units), stopping at and sliding along solid
  // bodies (triggers let it through); returns the CollisionFlags of the move. A
  // controller out of the world (disabled, inactive) does not move and returns 0.
  int Move(const glm::vec3& motion);
  int collisionFlags() const { return flags_; }
  // The last move touched ground.
  bool isGrounded() const { return (flags_ & CollidedBelow) != 0; }

 protected:
  void AddTo(btDiscreteDynamicsWorld& world) override;

 private:
  int flags_ = 0;
};

}  // namespace engine
