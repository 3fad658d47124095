#pragma once
// The following camera: looks at `TargetPos` from the angles (`RotateX`, `RotateY`) at
// `Distance`, turning towards those angles with a smoothing time; a pointer drag pans the
// point over the map (`RoomWidth` x `RoomHeight` map units); `moveNearSpeed` moves it in
// or out. It sits on a scene object with a Camera and does nothing without one.
// A zero `TargetPos` leaves the camera idle: the scripts start the follow by setting a
// point, so a map whose point is exactly the origin never follows.
#include <cstdint>
#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/frame/Input.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

class MyCamera : public engine::Component {
 public:
  static constexpr float MinDistance = 5;
  static constexpr float MaxDistance = 100;
  // World units per map unit.
  static constexpr float MAP_SCALE = 0.0143f;
  // What a non-positive smoothing time is replaced by.
  static constexpr float kSmallestSmoothTime = 0.001f;

  engine::Handle<engine::GameObject> target;  // absent once destroyed
  float RotateX = 45;
  float RotateY = 0;
  float Distance = 5;
  glm::vec3 TargetOffset{0};
  glm::vec3 TargetPos{0};
  int32_t RoomHeight = 7000;
  int32_t RoomWidth = 8000;
  float moveNearSpeed = 0;

  glm::vec3 Offset{0};
  glm::quat tmpRotation{1, 0, 0, 0};
  glm::vec3 tmpPosition{0};
  glm::vec2 First{0}, Second{0};

  float RotateSmoothTime() const { return rotateSmoothTime_; }
  // Values <= 0 (and not-a-number) are stored as the smallest smoothing time.
  void SetRotateSmoothTime(float seconds);
  float RotateDamping() const { return 1.0f / rotateSmoothTime_; }

  // Handles the pointer events of this frame (the engine calls it for each; a call from a
  // script handles those of the frame again).
  void OnGUI();
  void HandlePointer(const engine::PointerEvent& event);
  // Moves in (or out, for a negative speed) by the unscaled frame time.
  void DisanceUpdate();

  void LateUpdate() override;

 private:
  float rotateSmoothTime_ = 0.1f;
};
