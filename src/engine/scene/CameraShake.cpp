/*
 * Keeps a shake as an offset on top of the camera's local position. Shake only stores the values;
 * each LateUpdate swaps the previous offset for a new one, and Stop removes the last.
 */
#include "engine/scene/CameraShake.h"

#include <cmath>

#include "engine/frame/Time.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"

namespace engine {

std::shared_ptr<CameraShake> CameraShake::On(Camera& camera) {
  auto& go = camera.gameObject();
  if (auto shake = go.GetComponent<CameraShake>()) return shake;
  return go.AddComponent<CameraShake>();
}

void CameraShake::Shake(float amplitude, float duration, float frequency) {
  // Written as !(x > 0) because NaN fails every comparison and so ends up here too.
  if (!(amplitude > 0) || !(duration > 0) || !std::isfinite(amplitude) || !std::isfinite(duration)) {
    Stop();
    return;
  }
  amplitude_ = amplitude;
  duration_ = duration;
  frequency_ = std::isfinite(frequency) && frequency > 0 ? frequency : 25.0f;
  // applied_ is left alone on a restart: the next LateUpdate still has to subtract it.
  elapsed_ = 0;
}

void CameraShake::Stop() {
  if (applied_ != glm::vec3(0.0f)) transform().SetLocalPosition(transform().localPosition() - applied_);
  applied_ = glm::vec3(0.0f);
  duration_ = 0;
}

void CameraShake::LateUpdate() {
  if (!shaking()) return;
  elapsed_ += static_cast<float>(Time::deltaTime());
  if (elapsed_ >= duration_) {
    Stop();
    return;
  }
  const glm::vec3 rest = transform().localPosition() - applied_;
  // Two swings a little out of step, so the camera draws no straight line.
  const float phase = 6.2831853f * frequency_ * elapsed_;
  // With amplitude 0.2 and duration 2, the reach at 0.5 seconds is 0.2 * (1 - 0.25) = 0.15.
  const float reach = amplitude_ * (1.0f - elapsed_ / duration_);
  applied_ = glm::vec3(std::sin(phase), std::sin(phase * 1.3f + 1.0f), 0.0f) * reach;
  transform().SetLocalPosition(rest + applied_);
}

}  // namespace engine
