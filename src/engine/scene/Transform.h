#pragma once
// Position, rotation and scale of a scene object, and its place in the hierarchy.
// Every scene object has exactly one Transform (its first component). World values are
// derived from the parent chain on each read; rotations are glm::quat, angles in degrees.
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/scene/Component.h"

namespace engine {

class Transform : public Component {
 public:
  const char* TypeName() const override { return "Transform"; }

  // Hierarchy. Children keep their order; a destroyed object leaves its parent at once.
  Transform* parent() const { return parent_; }
  // Moves this object under `parent` (nullptr: to the root). With worldPositionStays the
  // world position, rotation and (approximately) scale are kept; otherwise the local ones.
  // Refuses (logs a warning) to create a cycle.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  Transform& root();
  size_t childCount() const { return children_.size(); }
  Transform* GetChild(size_t index) const;  // nullptr when out of range
  const std::vector<Transform*>& children() const { return children_; }
  // The descendant at a slash-separated path of child names ("a/b"), inactive ones
  // included; nullptr when some step is missing or the path is empty.
  Transform* Find(std::string_view path) const;
  bool IsChildOf(const Transform& ancestor) const;  // true for itself too
  size_t GetSiblingIndex() const;
  void SetSiblingIndex(size_t index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();

  // Local values, relative to the parent.
  glm::vec3 localPosition() const { return localPosition_; }
  void SetLocalPosition(const glm::vec3& p) { localPosition_ = p; }
  glm::quat localRotation() const { return localRotation_; }
  void SetLocalRotation(const glm::quat& q) { localRotation_ = glm::normalize(q); }
  glm::vec3 localScale() const { return localScale_; }
  void SetLocalScale(const glm::vec3& s) { localScale_ = s; }
  glm::vec3 localEulerAngles() const;
  void SetLocalEulerAngles(const glm::vec3& degrees);

  // World values.
  glm::vec3 position() const;
  void SetPosition(const glm::vec3& p);
  glm::quat rotation() const;
  void SetRotation(const glm::quat& q);
  glm::vec3 eulerAngles() const;
  void SetEulerAngles(const glm::vec3& degrees);
  // World scale, ignoring any skew from rotated non-uniform parents.
  glm::vec3 lossyScale() const;

  glm::mat4 localToWorldMatrix() const;
  glm::mat4 worldToLocalMatrix() const;
  glm::vec3 TransformPoint(const glm::vec3& local) const;
  glm::vec3 InverseTransformPoint(const glm::vec3& world) const;
  // Directions are rotated only; vectors are rotated and scaled.
  glm::vec3 TransformDirection(const glm::vec3& local) const;
  glm::vec3 InverseTransformDirection(const glm::vec3& world) const;
  glm::vec3 TransformVector(const glm::vec3& local) const;
  glm::vec3 InverseTransformVector(const glm::vec3& world) const;

  // World axes of this object: +Z forward, +X right, +Y up.
  glm::vec3 forward() const { return rotation() * glm::vec3(0, 0, 1); }
  glm::vec3 right() const { return rotation() * glm::vec3(1, 0, 0); }
  glm::vec3 up() const { return rotation() * glm::vec3(0, 1, 0); }
  // Moves by `delta`, in world space or along this object's own axes.
  void Translate(const glm::vec3& delta, bool worldSpace = false);
  // Rotates by euler degrees, about this object's own axes or the world axes.
  void Rotate(const glm::vec3& degrees, bool worldSpace = false);
  // Turns +Z towards `target` (world), keeping `worldUp` as the up hint.
  void LookAt(const glm::vec3& target, const glm::vec3& worldUp = glm::vec3(0, 1, 0));

  // Quaternion of euler angles in degrees (applied Z, then X, then Y) and back.
  static glm::quat EulerToQuat(const glm::vec3& degrees);
  static glm::vec3 QuatToEuler(const glm::quat& q);

 private:
  friend class SceneGraph;
  void Detach();  // leaves the parent without touching local values

  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  glm::vec3 localPosition_{0.0f};
  glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 localScale_{1.0f};
};

}  // namespace engine
