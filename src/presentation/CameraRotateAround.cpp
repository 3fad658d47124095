/*
 * Orbits the camera around a followed object from mouse axis input and registers the two camera
 * components for object templates. Start takes the target from the main camera's MyCamera. Each
 * LateUpdate first gives way to the UI, then updates whether a drag is active, and only then turns
 * the stored yaw and pitch into a new rotation and position. The distance is read again from
 * MyCamera on each turn, so its value wins over this component's own setting.
 */
#include "presentation/CameraRotateAround.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/frame/Input.h"
#include "engine/platform/Application.h"
#include "engine/scene/ObjectTemplate.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Transform.h"
#include "engine/ui/UIEvents.h"
#include "presentation/ComponentSettings.h"
#include "presentation/MyCamera.h"

using presentation::Maker;
using presentation::Read;

using engine::Input;

namespace {
constexpr int kRightButton = 1;
constexpr float kAxisThreshold = 0.1f;
}  // namespace

void RegisterCameraComponents() {
  // The name registered last stands for both, so repeated calls register the pair only once.
  if (engine::ComponentFactory::Has("CameraRotateAround")) return;
  engine::ComponentFactory::Register("MyCamera", Maker<MyCamera>([](MyCamera& c, const nlohmann::json& s) {
    Read(s, "RotateX", c.RotateX);
    Read(s, "RotateY", c.RotateY);
    Read(s, "Distance", c.Distance);
    Read(s, "moveNearSpeed", c.moveNearSpeed);
  }));
  engine::ComponentFactory::Register("CameraRotateAround",
                                     Maker<CameraRotateAround>([](CameraRotateAround& c, const nlohmann::json& s) {
                                       Read(s, "distance", c.distance);
                                       Read(s, "xSpeed", c.xSpeed);
                                       Read(s, "ySpeed", c.ySpeed);
                                       Read(s, "yMinLimit", c.yMinLimit);
                                       Read(s, "yMaxLimit", c.yMaxLimit);
                                     }));
}

std::shared_ptr<MyCamera> CameraRotateAround::MainCameraFollow() {
  auto camera = engine::Camera::main();
  return camera ? camera->gameObject().GetComponent<MyCamera>() : nullptr;
}

bool CameraRotateAround::TouchOnUI() {
  float x = 0, y = 0;
  if (Input::pointerPosition(x, y) && engine::ui::Stage::HitTest(x, y)) return true;
  for (int i = 0; i < Input::touchCount(); ++i) {
    const engine::Touch touch = Input::GetTouch(i);
    if (engine::ui::Stage::HitTest(touch.x, touch.y)) return true;
  }
  return false;
}

void CameraRotateAround::Start() {
  if (auto follow = MainCameraFollow()) target = follow->target;
}

void CameraRotateAround::UpdateActivation() {
  const bool swipe = Input::touchCount() == 1 && Input::GetTouch(0).phase == engine::TouchPhase::Moved;
  // A drag starts from the camera's present rotation, so it doesn't jump back to the angles of an
  // earlier drag. Yaw is the rotation about y and pitch the one about x, hence the crossed names.
  if (Input::GetMouseButtonDown(kRightButton) || swipe) {
    isActivated = true;
    const glm::vec3 angles = transform().eulerAngles();
    eulerAngles_x = angles.y;
    eulerAngles_y = angles.x;
  }
  // On mobile any touch count other than one ends the drag; elsewhere releasing the right button
  // does.
  if (engine::Application::isMobilePlatform() ? Input::touchCount() != 1 : Input::GetMouseButtonUp(kRightButton))
    isActivated = false;
}

void CameraRotateAround::LateUpdate() {
  if (TouchOnUI()) return;
  UpdateActivation();
  auto followed = target.Lock();
  const float mouseX = Input::GetAxisRaw("Mouse X");
  const float mouseY = Input::GetAxisRaw("Mouse Y");
  // Movement within the threshold on both axes leaves the camera untouched, but passing it on one
  // axis applies both.
  if (!isActivated || !followed || (std::abs(mouseX) <= kAxisThreshold && std::abs(mouseY) <= kAxisThreshold)) return;
  auto follow = MainCameraFollow();
  if (!follow) return;
  distance = follow->Distance;
  // With xSpeed 20 and distance 7, an axis value of 1 turns the yaw by 2.8 degrees; with ySpeed 30
  // it changes the pitch by 0.6, whatever the distance.
  eulerAngles_x += mouseX * xSpeed * distance * 0.02f;
  eulerAngles_y -= mouseY * ySpeed * 0.02f;
  if (eulerAngles_y < -360) eulerAngles_y += 360;
  if (eulerAngles_y > 360) eulerAngles_y -= 360;
  // Limits given the wrong way round still bound the pitch.
  const auto [low, high] = std::minmax(yMinLimit, yMaxLimit);
  eulerAngles_y = std::clamp(eulerAngles_y, static_cast<float>(low), static_cast<float>(high));
  const glm::quat rotation = engine::Transform::EulerToQuat({eulerAngles_y, eulerAngles_x, 0});
  transform().SetRotation(rotation);
  // The offset lies `distance` back along the camera's own view axis, so the camera faces a point
  // one unit above the target's position.
  transform().SetPosition(rotation * glm::vec3(0, 0, -distance) + followed->transform().position() + glm::vec3(0, 1, 0));
}
