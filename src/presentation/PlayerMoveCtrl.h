#pragma once
// The player's character: walks, turns and jumps with the CharacterController of its
// object, playing the Animator of its child "model" ("Base Layer.Idle", "Base Layer.Run",
// "Base Layer.Jump", the bool "bRun"). Steering comes from the raw axes "Vertical" and
// "Horizontal" (relative to the main camera) or, while the joystick is held, from the
// joystick angle (UpdateMovement, or the messenger events "E_JoystickMove" with the
// angle and "E_JoystickEnd", listened to while enabled). The run speed is the speed of
// the NavMeshAgent on the object.
// Kept as the game relies on them: an angle of exactly 0 means no input; gravity only
// accumulates while there is input; a held but unmoved joystick keeps its last direction.
// Without the agent, the controller or the "model" child the component logs one error
// at start and does nothing; without an initialised animator it waits for one.
#include <memory>

#include <glm/glm.hpp>

#include "engine/frame/EventMessenger.h"
#include "engine/physics/CharacterController.h"
#include "engine/scene/Animator.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/NavMeshAgent.h"

class PlayerMoveCtrl : public engine::Component {
 public:
  static constexpr float kGravity = 10;         // units per second squared, while steering
  static constexpr float kDeadZone = 0.05f;     // raw axis values below count as no input
  static constexpr float kJumpRiseUntil = 0.425f;  // normalised jump time: rising before, falling after
  static constexpr float kJumpClimb = 3;        // units per second up, then down, during a jump
  static constexpr float kMinFacing = 0.001f;   // squared horizontal step below which the facing stays

  float rotateSpeed = 900;  // degrees per second
  float jumpSpeed = 7;      // forward units per second during a jump
  float verticalSpeed = 0;
  int collisionFlags = 0;
  bool joyStickMoving = false;
  bool clickMoving = false;
  glm::vec3 targetPos{0};
  bool canMove = false;
  glm::vec3 moveDirection{0, 0, 1};
  engine::AnimatorStateInfo curAniState;

  std::shared_ptr<engine::CharacterController> charCtrl() const { return charCtrl_.Lock(); }
  std::shared_ptr<engine::Animator> animator() const { return animator_.Lock(); }
  // The start found what the component needs.
  bool ready() const { return ready_; }

  // Steers by a joystick angle in degrees (0 right, 90 down on the screen).
  void UpdateMovement(float angle);
  // Steers by raw keyboard axes, relative to the main camera.
  void UpdateSmoothedMovementDirection(float v, float h);

  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;

  // Object-template type "PlayerMoveCtrl" (settings "rotateSpeed", "jumpSpeed"); more calls do nothing.
  static void RegisterComponentType();

 private:
  // Turns moveDirection towards `wanted` and updates the falling speed.
  void Steer(const glm::vec3& wanted);
  void Move(const glm::vec3& delta);
  void OnJoystickEnd();
  engine::Handle<engine::CharacterController> charCtrl_;
  engine::Handle<engine::NavMeshAgent> navMeshAgent_;
  engine::Handle<engine::Animator> animator_;
  engine::Handle<engine::GameObject> model_;
  bool ready_ = false;
  engine::EventMessenger::ListenerId moveListener_ = 0, endListener_ = 0;
};
