#include "engine/scene/Camera.h"

#include <algorithm>
#include <vector>

#include "engine/base/ProcessState.h"
#include "engine/scene/GameObject.h"

namespace engine {
namespace {

// Every camera that has woken, kept in the scene's order: objects and their components get
// rising instance ids as they are made, so by object id, then by component id. Freed
// cameras drop out on the next look.
struct CameraList {
  struct Entry {
    uint64_t objectId, cameraId;
    std::weak_ptr<Camera> camera;
    bool operator<(const Entry& other) const {
      return objectId != other.objectId ? objectId < other.objectId : cameraId < other.cameraId;
    }
  };
  std::vector<Entry> cameras;

  // The live cameras, pruning the freed ones.
  std::vector<Entry>& Live() {
    std::erase_if(cameras, [](const Entry& e) { return e.camera.expired(); });
    return cameras;
  }
};

}  // namespace

void Camera::Awake() {
  auto& cameras = ProcessState::Get<CameraList>().cameras;
  CameraList::Entry entry{gameObject().GetInstanceID(), GetInstanceID(), SharedFrom(this)};
  cameras.insert(std::upper_bound(cameras.begin(), cameras.end(), entry), std::move(entry));
}

std::vector<std::shared_ptr<Camera>> Camera::allCameras() {
  std::vector<std::shared_ptr<Camera>> out;
  for (const auto& entry : ProcessState::Get<CameraList>().Live())
    if (auto camera = entry.camera.lock(); camera->isActiveAndEnabled()) out.push_back(std::move(camera));
  return out;
}

std::shared_ptr<Camera> Camera::main() {
  for (const auto& entry : ProcessState::Get<CameraList>().Live())
    if (auto camera = entry.camera.lock(); camera->isMainCamera && camera->isActiveAndEnabled()) return camera;
  return nullptr;
}

}  // namespace engine
