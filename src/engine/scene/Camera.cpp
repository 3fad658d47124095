#include "engine/scene/Camera.h"

#include <algorithm>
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

std::vector<std::shared_ptr<Camera>> Camera::allCameras() {
  auto& cameras = ProcessState::Get<CameraList>().cameras;
  std::erase_if(cameras, [](const std::weak_ptr<Camera>& c) { return c.expired(); });
  std::vector<std::shared_ptr<Camera>> out;
  for (const auto& weak : cameras)
    if (auto camera = weak.lock(); camera->isActiveAndEnabled()) out.push_back(std::move(camera));
  // Objects and their components get rising instance ids as they are made: by object id,
  // then by component id, is the scene's order.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    const uint64_t objectA = a->gameObject().GetInstanceID(), objectB = b->gameObject().GetInstanceID();
    return objectA != objectB ? objectA < objectB : a->GetInstanceID() < b->GetInstanceID();
  });
  return out;
}

std::shared_ptr<Camera> Camera::main() {
  for (auto& camera : allCameras())
    if (camera->isMainCamera) return camera;
  return nullptr;
}

}  // namespace engine
