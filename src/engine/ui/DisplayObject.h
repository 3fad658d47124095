#pragma once
// The display object of a UI object: what the engine shows for it, on a scene object of
// its own (layer UI, named after the UI object) whose transform sits under the display
// object of the UI object's parent. It holds the UI object's placement as the engine
// sees it: x and y (the UI object's, y down), z, scale, rotation (degrees, clockwise on
// the screen) and alpha; its transform's local position is (x, -y, z), its local scale
// (scaleX, scaleY, 1) and its local rotation -rotation about Z.
// A UI object makes its display object on first use (UIObject::displayObject()), and with
// it those of its whole tree: a parent's and a child's exist together. Scripts
// may destroy the scene object or move its transform elsewhere; the values stay readable.
#include <memory>

#include <glm/glm.hpp>

#include "engine/scene/Object.h"

namespace engine {
class GameObject;
class Transform;
}  // namespace engine

namespace engine::ui {

class UIObject;

class DisplayObject {
 public:
  explicit DisplayObject(UIObject& owner);
  ~DisplayObject();
  DisplayObject(const DisplayObject&) = delete;
  DisplayObject& operator=(const DisplayObject&) = delete;

  // The scene object, null once destroyed; its transform (null likewise).
  std::shared_ptr<GameObject> gameObject() const;
  Transform* transform() const;

  glm::vec3 position() const;
  void SetPosition(float x, float y, float z);
  float z() const { return z_; }
  glm::vec2 scale() const { return scale_; }
  void SetScale(float x, float y);
  float rotation() const { return rotation_; }
  void SetRotation(float degrees);
  float alpha() const { return alpha_; }
  void SetAlpha(float alpha) { alpha_ = alpha; }

  // Places the transform under the parent's display object (made if missing) and makes
  // the children's; the UI object calls it once the display object is its own.
  void Attach();
  // Kept in step by the UI object: its x and y, its name, its parent.
  void SyncPosition();
  void SyncName();
  void SyncParent();

 private:
  void SyncTransform();

  UIObject& owner_;
  Handle<GameObject> object_;
  float z_ = 0;
  glm::vec2 scale_{1.0f};
  float rotation_ = 0;
  float alpha_ = 1;
};

}  // namespace engine::ui
