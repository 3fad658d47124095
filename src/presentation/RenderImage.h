#pragma once
// RenderImage: a 3D model shown inside the UI. It owns a camera of its own (the object
// "RenderImageCamera" at (0, 1000, 0), disabled, seeing layer 0 only, kept across scene
// changes) with the tree "RenderImage" > "model_root" (`modelRoot`), "background" under
// it, kept on layer 5 so that no other camera draws it. The camera renders into a
// render texture (24-bit depth) of the holder's size, shown by a UI image that fills
// the holder. While that image is on the stage, each frame turns `modelRoot` about its
// vertical axis by the rotation step, moves the tree to layer 0, renders the camera,
// and moves it back to layer 5. Off the stage the texture's buffer is released and
// nothing renders. When the holder dies the RenderImage disposes itself.
//
// Backgrounds are UI images (package item urls) placed in the holder behind the model's
// image, the first one lowest.
//
// The loaded model (LoadModel: a new instance of an object template, or the instance
// ResourceManager.LoadRes handed over) is owned: replacing or unloading it destroys it. An object
// given to SetModel stays the caller's: UnloadModel leaves it alone (Dispose destroys the
// camera's tree, with whatever is still under `modelRoot`).
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

namespace engine {
class Camera;
class ObjectTemplate;
class Transform;
namespace render {
class RenderTexture;
}
namespace ui {
class UIObject;
}
}  // namespace engine

class RenderImage : public std::enable_shared_from_this<RenderImage> {
 public:
  static constexpr int kHiddenLayer = 5;
  static constexpr int kRenderLayer = 0;
  static constexpr int kDepthBits = 24;
  static constexpr float kCameraHeight = 1000;

  // Throws for a missing holder.
  static std::shared_ptr<RenderImage> New(const std::shared_ptr<engine::ui::UIObject>& holder);
  ~RenderImage();
  RenderImage(const RenderImage&) = delete;
  RenderImage& operator=(const RenderImage&) = delete;

  // Destroys the camera (with its tree) and the texture and takes the images out of the
  // holder. More calls do nothing; every other operation but GetCamera then throws.
  void Dispose();
  bool disposed() const { return disposed_; }

  std::shared_ptr<engine::Camera> GetCamera() const;  // nullptr once disposed
  int GetWidth() const;
  int GetHeight() const;
  void SetCameraPosition(const glm::vec3& position);
  // Empty urls show nothing; the call replaces the backgrounds shown before.
  void SetBackground(const std::vector<std::string>& images);
  void SetModel(const std::shared_ptr<engine::GameObject>& go);
  void LoadModel(const std::shared_ptr<engine::ObjectTemplate>& model);
  // A scene object the resource manager handed over (its own new instance of a prefab)
  // is taken as the loaded model itself.
  void LoadModel(const std::shared_ptr<engine::GameObject>& instance);
  void UnloadModel();
  // Degrees per frame; not-a-number and infinities are refused, other values are taken
  // modulo 360 (the same turn, exactly representable).
  void StartRotate(float delta);
  void StopRotate() { rotateStep_ = 0; }
  float rotateStep() const { return rotateStep_; }
  engine::Transform* modelRoot() const;

  // The UI image that shows the texture (nullptr once disposed); the texture.
  const std::shared_ptr<engine::ui::UIObject>& image() const { return image_; }
  const std::shared_ptr<engine::render::RenderTexture>& texture() const { return texture_; }
  // What the per-frame driver runs once a frame.
  void RenderOnce();

 private:
  RenderImage() = default;
  void Check() const;
  bool OnStage() const;
  void SetTreeLayer(int layer);
  engine::Transform& ModelRoot() const;
  void TakeModel(const std::shared_ptr<engine::GameObject>& go);

  std::weak_ptr<engine::ui::UIObject> holder_;
  std::shared_ptr<engine::ui::UIObject> image_;
  std::vector<std::shared_ptr<engine::ui::UIObject>> backgrounds_;
  std::shared_ptr<engine::render::RenderTexture> texture_;
  engine::Handle<engine::GameObject> cameraObject_, root_, modelRoot_, background_;
  engine::Handle<engine::GameObject> loadedModel_;
  float rotateStep_ = 0;
  bool disposed_ = false;
};
