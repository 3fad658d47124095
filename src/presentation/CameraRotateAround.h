#pragma once
// The orbiting camera: a right-button drag (or a one-finger swipe) turns the camera around
// the target of the main camera's MyCamera, at that camera's distance; the yaw step grows
// with the distance. Does nothing while the pointer is over a shown UI object, without a
// MyCamera on the main camera, or without a live target.
#include <memory>

#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

class MyCamera;

// Lets object templates place both cameras by type name ("MyCamera", "CameraRotateAround"),
// with their numeric fields as settings (`{"type": "MyCamera", "Distance": 12}`).
void RegisterCameraComponents();

class CameraRotateAround : public engine::Component {
 public:
  engine::Handle<engine::GameObject> target;  // absent once destroyed
  float distance = 7;
  float eulerAngles_x = 0;  // yaw, degrees
  float eulerAngles_y = 0;  // pitch, degrees
  float xSpeed = 20;
  float ySpeed = 30;
  int yMinLimit = 20;
  int yMaxLimit = 55;
  bool isActivated = false;

  void Start() override;
  void LateUpdate() override;

  // Whether the pointer or a touch is over a shown UI object.
  static bool TouchOnUI();

 private:
  static std::shared_ptr<MyCamera> MainCameraFollow();
  void UpdateActivation();
};
