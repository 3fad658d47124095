#include "engine/scene/Camera.h"

#include "engine/scene/GameObject.h"

namespace engine {

std::shared_ptr<Camera> Camera::main() {
  for (auto& camera : FindObjectsOfType<Camera>())
    if (camera->isMainCamera && camera->enabled()) return camera;
  return nullptr;
}

}  // namespace engine
