/*
 * Turns joystick or axis input into a gradually turning direction and moves the character
 * controller along it, depending on the animator's current state. Input from either source ends in
 * Steer, which updates moveDirection and verticalSpeed; Update combines them into a step for Move,
 * whose collision flags feed the next Steer. Joystick events arrive through the messenger between
 * OnEnable and OnDisable, and joyStickMoving keeps Update from reading the axes meanwhile. Start
 * must have found the needed components, or Update returns at once.
 */
#include "presentation/PlayerMoveCtrl.h"

#include <cmath>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/frame/Input.h"
#include "engine/frame/Time.h"
#include "engine/scene/Camera.h"
#include "engine/scene/ObjectTemplate.h"
#include "engine/scene/Transform.h"

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

float FrameTime() { return static_cast<float>(engine::Time::deltaTime()); }

// `current` turned towards `target` by at most `maxRadians`, its length unchanged.
glm::vec3 RotateTowards(const glm::vec3& current, const glm::vec3& target, float maxRadians) {
  const float length = glm::length(current);
  if (length == 0 || glm::length(target) == 0) return current;
  const glm::vec3 from = current / length, to = glm::normalize(target);
  const float angle = std::acos(glm::clamp(glm::dot(from, to), -1.0f, 1.0f));
  // Close enough to land exactly on the target direction, so the turn never overshoots. At 900
  // degrees per second and a 0.02 s frame the limit is 18 degrees.
  if (angle <= maxRadians) return to * length;
  glm::vec3 axis = glm::cross(from, to);
  // Opposite directions: turn about the vertical, or any axis across `from`.
  if (glm::length(axis) < 1e-6f) axis = glm::cross(from, std::abs(from.y) < 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0));
  return glm::angleAxis(maxRadians, glm::normalize(axis)) * current;
}

bool HasParameter(const engine::Animator& animator, const std::string& name) {
  for (const auto& p : animator.parameters())
    if (p.name == name) return true;
  return false;
}

const std::string kRun = "Base Layer.Run", kIdle = "Base Layer.Idle", kJump = "Base Layer.Jump";

}  // namespace

void PlayerMoveCtrl::UpdateMovement(float angle) {
  canMove = angle != 0 && !std::isnan(angle);
  if (!canMove) return;
  // The horizontal part of (1, 1, 1) already points 45 degrees between +z and +x. Adding 45 makes
  // an angle of 0 steer along +x and an angle of 90 along -z.
  Steer(engine::Transform::EulerToQuat({0, angle + 45, 0}) * glm::vec3(1, 1, 1));
}

void PlayerMoveCtrl::UpdateSmoothedMovementDirection(float v, float h) {
  // One axis at or beyond the dead zone is enough; the other then contributes its raw value too.
  canMove = std::abs(h) >= kDeadZone || std::abs(v) >= kDeadZone;
  if (!canMove) return;
  glm::vec3 forward(0, 0, 1);
  if (auto camera = engine::Camera::main()) {
    const glm::vec3 f = camera->transform().forward();
    // A camera looking straight down has no horizontal forward: keep the world's.
    if (f.x * f.x + f.z * f.z > 1e-8f) forward = glm::normalize(glm::vec3(f.x, 0, f.z));
  }
  // The forward direction turned a quarter about the vertical: (0, 0, 1) gives (1, 0, 0).
  const glm::vec3 right(forward.z, 0, -forward.x);
  Steer(right * h + forward * v);
}

void PlayerMoveCtrl::Steer(const glm::vec3& wanted) {
  if (wanted != glm::vec3(0)) {
    moveDirection = RotateTowards(moveDirection, wanted, rotateSpeed * kDegToRad * FrameTime());
    if (moveDirection != glm::vec3(0)) moveDirection = glm::normalize(moveDirection);
    moveDirection.y = 0;
  }
  // The flags are those of the last Move, so landing resets the fall at the next steering step. In
  // the air a 0.02 s frame adds 0.2 units per second downwards.
  verticalSpeed = (collisionFlags & engine::CollidedBelow) ? 0 : verticalSpeed - kGravity * FrameTime();
}

void PlayerMoveCtrl::OnEnable() {
  // The listeners hold the component weakly: the messenger may outlive it.
  std::weak_ptr<PlayerMoveCtrl> self = engine::SharedFrom(this);
  moveListener_ = engine::EventMessenger::AddListener("E_JoystickMove", std::function<void(float)>([self](float angle) {
    if (auto c = self.lock(); c && !c->IsDestroyed()) {
      // Set before steering so that the next Update leaves the axes alone and keeps this
      // direction.
      c->joyStickMoving = true;
      c->clickMoving = false;
      c->UpdateMovement(angle);
    }
  }));
  endListener_ = engine::EventMessenger::AddListener("E_JoystickEnd", std::function<void()>([self] {
    if (auto c = self.lock(); c && !c->IsDestroyed()) c->OnJoystickEnd();
  }));
}

void PlayerMoveCtrl::OnDisable() {
  engine::EventMessenger::RemoveListener(moveListener_);
  engine::EventMessenger::RemoveListener(endListener_);
  // Forgets the ids, so that a later OnEnable starts with fresh registrations.
  moveListener_ = endListener_ = 0;
}

void PlayerMoveCtrl::OnJoystickEnd() {
  joyStickMoving = false;
  clickMoving = false;
  // The animator may be absent or not yet initialised when the joystick is let go. canMove is left
  // as it is; the next Update that gets past its own checks recomputes it from the axes.
  if (auto a = animator(); a && a->isInitialized() && HasParameter(*a, "bRun")) a->SetBool("bRun", false);
}

void PlayerMoveCtrl::Start() {
  // The first turn starts from the way the character faces.
  moveDirection = transform().forward();
  navMeshAgent_ = gameObject().GetComponent<engine::NavMeshAgent>();
  charCtrl_ = gameObject().GetComponent<engine::CharacterController>();
  engine::Transform* model = transform().Find("model");
  if (model) {
    model_ = model->gameObject().self();
    animator_ = model->gameObject().GetComponent<engine::Animator>();
  }
  // Names the first missing piece in this order; a second one shows up once the first is supplied.
  const char* missing = !navMeshAgent_ ? "NavMeshAgent" : !charCtrl_ ? "CharacterController" : !model ? "child \"model\"" : nullptr;
  ready_ = missing == nullptr;
  if (!ready_)
    engine::Log::Error(engine::Format("PlayerMoveCtrl on {0}: no {1}; the character does not move", GetName(), missing));
}

void PlayerMoveCtrl::Move(const glm::vec3& delta) {
  auto controller = charCtrl_.Lock();
  // Without an active controller the flags keep their last value.
  if (controller && controller->isActiveAndEnabled()) collisionFlags = controller->Move(delta);
}

void PlayerMoveCtrl::Update() {
  if (!ready_) return;
  auto anim = animator_.Lock();
  if (!anim) {
    // The scripts may give the model its animator after the start.
    if (auto model = model_.Lock()) animator_ = anim = model->GetComponent<engine::Animator>();
  }
  if (!anim || !anim->isInitialized()) return;
  if (!joyStickMoving)
    UpdateSmoothedMovementDirection(engine::Input::GetAxisRaw("Vertical"), engine::Input::GetAxisRaw("Horizontal"));
  // Read once, so the walking and jumping branches below judge the same state.
  curAniState = anim->GetCurrentAnimatorStateInfo(0);
  // A controller without "bRun" plays on without it (and without a warning a frame).
  if (HasParameter(*anim, "bRun") && anim->GetBool("bRun") != canMove) anim->SetBool("bRun", canMove);
  const float dt = FrameTime();
  engine::Transform& self = transform();
  // Idle counts as well, so the character already moves while the animator is still leaving it for
  // Run.
  if (canMove && (curAniState.fullPath == kRun || curAniState.fullPath == kIdle)) {
    auto agent = navMeshAgent_.Lock();
    const float speed = agent ? agent->speed : 0;
    const glm::vec3 delta = (moveDirection * speed + glm::vec3(0, verticalSpeed, 0)) * dt;
    Move(delta);
    const glm::vec3 facing = joyStickMoving ? moveDirection : glm::vec3(delta.x, 0, delta.z);
    // Axis steering compares the squared step of this frame: 5 units per second over 0.02 s is
    // 0.1, squared 0.01, which turns the character; a step under about 0.03 does not.
    const float threshold = joyStickMoving ? 0 : kMinFacing;
    if (glm::dot(facing, facing) > threshold) self.LookAt(self.position() + facing);
  }
  if (curAniState.fullPath == kJump) {
    const glm::vec3 forward = glm::normalize(self.forward());
    // The jump's height follows the animation's progress, not verticalSpeed: up at 3 units per
    // second until 0.425 of the clip, then down at the same rate.
    const float climb = curAniState.normalizedTime <= kJumpRiseUntil ? kJumpClimb : -kJumpClimb;
    Move(forward * dt * jumpSpeed + glm::vec3(0, climb, 0) * dt);
  }
}

void PlayerMoveCtrl::RegisterComponentType() {
  if (engine::ComponentFactory::Has("PlayerMoveCtrl")) return;
  engine::ComponentFactory::Register("PlayerMoveCtrl", [](engine::GameObject& go, const nlohmann::json& s) {
    auto c = go.AddComponent<PlayerMoveCtrl>();
    if (!c || !s.is_object()) return;
    // A setting that is absent or not a number leaves the field's default.
    for (auto [key, field] : {std::pair{"rotateSpeed", &c->rotateSpeed}, std::pair{"jumpSpeed", &c->jumpSpeed}})
      if (s.contains(key) && s[key].is_number()) *field = s[key].get<float>();
  });
}
