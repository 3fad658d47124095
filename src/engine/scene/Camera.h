#pragma once
// A camera of the headless engine: nothing is drawn, but what a camera would show is
// kept (its culling mask over the layers).
#include <memory>

#include "engine/scene/Component.h"

namespace engine {

class Camera : public Component {
 public:
  // Every layer.
  int cullingMask = -1;
  // Marks the scene's main camera (an object template's "main": true).
  bool isMainCamera = false;
  // The first enabled main camera on an active object, in creation order; none when
  // the scene has no main camera.
  static std::shared_ptr<Camera> main();
  // Whether an object on that layer is drawn by this camera.
  bool Shows(int layer) const { return layer >= 0 && layer < 32 && (cullingMask >> layer) & 1; }
};

}  // namespace engine
