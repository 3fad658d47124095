#include "engine/scene/Camera.h"

#include <vector>

#include "engine/base/ProcessState.h"
#include "engine/scene/GameObject.h"

namespace engine {
namespace {

// Every camera that has woken, in the order they woke; freed ones drop out on the next look.
struct CameraList {
  std::vector<std::weak_ptr<Camera>> cameras;
};

}  // namespace

void Camera::Awake() { ProcessState::Get<CameraList>().cameras.push_back(SharedFrom(this)); }

std::shared_ptr<Camera> Camera::main() {
  auto& cameras = ProcessState::Get<CameraList>().cameras;
  std::erase_if(cameras, [](const std::weak_ptr<Camera>& c) { return c.expired(); });
  std::shared_ptr<Camera> first;
  for (const auto& weak : cameras) {
    auto camera = weak.lock();
    if (!camera->isMainCamera || !camera->isActiveAndEnabled()) continue;
    // Objects and their components get rising instance ids as they are made: the lowest
    // object id, then the lowest component id, is the first in the scene's order.
    auto before = [](const Camera& a, const Camera& b) {
      const uint64_t objectA = a.gameObject().GetInstanceID(), objectB = b.gameObject().GetInstanceID();
      return objectA != objectB ? objectA < objectB : a.GetInstanceID() < b.GetInstanceID();
    };
    if (!first || before(*camera, *first)) first = std::move(camera);
  }
  return first;
}

}  // namespace engine
