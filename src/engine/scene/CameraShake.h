#pragma once
// Shakes the object it is on (a camera): an offset added to its local position after
// the frame's other late updates have placed it, swinging `frequency` times a second
// and damped linearly from `amplitude` to nothing over `duration` seconds of engine
// time. Each frame the offset of the frame before is taken off first, so whatever else
// moves the camera meanwhile is kept; when the shake ends, or the component is disabled
// or destroyed, the last offset is taken off and the camera is where it would be
// unshaken. A new shake while one runs starts over from the new values.
#include <memory>

#include <glm/glm.hpp>

#include "engine/scene/Component.h"

namespace engine {

class Camera;

class CameraShake : public Component {
 public:
  // The shake component of the camera's object (added when it has none).
  static std::shared_ptr<CameraShake> On(Camera& camera);
  // Non-positive amplitude or duration (or not a number) ends any shake instead.
  void Shake(float amplitude, float duration, float frequency = 25.0f);
  void Stop();
  bool shaking() const { return duration_ > 0; }
  glm::vec3 offset() const { return applied_; }

  void LateUpdate() override;
  void OnDisable() override { Stop(); }

 private:
  float amplitude_ = 0, duration_ = 0, frequency_ = 0, elapsed_ = 0;
  glm::vec3 applied_{0.0f};
};

}  // namespace engine
