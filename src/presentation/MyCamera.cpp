/*
 * Pans, zooms and turns a camera around a target point, once a frame in LateUpdate. Pointer drags
 * move TargetPos first; then the rotation eases towards the wanted angles, and the position is
 * derived from that rotation, Distance and TargetPos. Drags are handled even while the camera is
 * idle, so one can move TargetPos off zero and start the follow.
 */
#include "presentation/MyCamera.h"

#include <algorithm>
#include <cmath>

#include "engine/frame/Time.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Transform.h"

void MyCamera::SetRotateSmoothTime(float seconds) {
  // Keeps the stored time above zero, since RotateDamping divides by it.
  rotateSmoothTime_ = seconds > 0 && std::isfinite(seconds) ? seconds : kSmallestSmoothTime;
}

void MyCamera::HandlePointer(const engine::PointerEvent& event) {
  const glm::vec2 at(event.x, event.y);
  if (event.type == engine::PointerEventType::Down) {
    First = at;
  } else if (event.type == engine::PointerEventType::Drag) {
    Second = at;
    const glm::vec2 d = (First - Second) * MAP_SCALE;
    // The bounds are ordered so that a negative room size still clamps.
    const float width = MAP_SCALE * static_cast<float>(RoomWidth);
    // The map runs downwards from 0: with the default sizes x stays in 0..114.4 and y in
    // -100.1..0.
    const float height = -MAP_SCALE * static_cast<float>(RoomHeight);
    TargetPos.x = std::clamp(TargetPos.x + d.x, std::min(0.0f, width), std::max(0.0f, width));
    TargetPos.y = std::clamp(TargetPos.y - d.y, std::min(0.0f, height), std::max(0.0f, height));
    // The next drag event then pans by the movement since this one.
    First = Second;
  }
}

void MyCamera::OnGUI() {
  for (const engine::PointerEvent& event : engine::Input::pointerEvents()) HandlePointer(event);
}

void MyCamera::DisanceUpdate() {
  const float step = moveNearSpeed * static_cast<float>(engine::Time::unscaledDeltaTime());
  Distance = std::clamp(Distance - step, MinDistance, MaxDistance);
}

void MyCamera::LateUpdate() {
  OnGUI();
  if (TargetPos == glm::vec3(0) || !gameObject().GetComponent<engine::Camera>()) return;
  engine::Transform& camera = transform();
  tmpRotation = camera.rotation();
  tmpPosition = camera.position();
  // The fraction reaches 1 (a snap) when the frame is longer than the smoothing time.
  const float fraction = std::min(static_cast<float>(engine::Time::deltaTime()) * RotateDamping(), 1.0f);
  const glm::quat wanted = engine::Transform::EulerToQuat({RotateX, RotateY, 0});
  tmpRotation = glm::normalize(glm::slerp(tmpRotation, wanted, fraction));
  Offset = (tmpRotation * glm::vec3(0, 0, 1)) * Distance;
  tmpPosition = TargetPos - Offset + TargetOffset;
  // Runs after the position is computed, so a Distance changed here moves the camera on the next
  // frame.
  if (moveNearSpeed != 0) DisanceUpdate();
  camera.SetRotation(tmpRotation);
  camera.SetPosition(tmpPosition);
}
