#pragma once
// A camera of the headless engine. The renderer (engine/render/FrameRenderer.h) walks the
// enabled cameras every frame by depth, lowest first, and records what each one draws:
// the objects on the layers of its culling mask, into its target texture (none: the
// screen).
#include <memory>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/scene/Component.h"

namespace engine::render {
class RenderTexture;
}

namespace engine {

class Camera : public Component {
 public:
  // Every layer.
  int cullingMask = -1;
  // Drawing order among cameras: lower first; equal depths in creation order.
  float depth = 0;
  // Where the camera draws; nullptr: the screen.
  std::shared_ptr<render::RenderTexture> targetTexture;
  // The perspective of pictures of the frame: vertical field of view in degrees, clip planes.
  float fieldOfView = 60;
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  // The colour the target is cleared to before the camera draws.
  glm::vec4 backgroundColor{0.19f, 0.30f, 0.47f, 1.0f};
  // Marks the scene's main camera (an object template's "main": true).
  bool isMainCamera = false;
  // The first enabled main camera on an active object, in the objects' creation order;
  // none when the scene has no main camera. It looks through the cameras only (they
  // are listed when they wake), not the whole scene: scripts of every character ask.
  static std::shared_ptr<Camera> main();
  // The enabled cameras on active objects, in the objects' creation order (then the
  // order they were added to their object): the scene's cameras without a scene walk.
  static std::vector<std::shared_ptr<Camera>> allCameras();

  void Awake() override;
  // Whether an object on that layer is drawn by this camera.
  bool Shows(int layer) const { return layer >= 0 && layer < 32 && (cullingMask >> layer) & 1; }
};

}  // namespace engine
