/*
 * Keeps a tree of transforms through parent_ and children_ and converts between local and world
 * values. Position, rotation and scale are stored relative to the parent; world reads climb the
 * parent chain, and the world setters convert back through the parent into the local fields. A
 * transform with a parent must sit exactly once in that parent's children_, which the sibling
 * methods rely on.
 */
#include "engine/scene/Transform.h"

#include <algorithm>
#include <cmath>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>

#include "engine/scene/SceneGraph.h"
#include "engine/base/Format.h"
#include "engine/scene/GameObject.h"
#include "engine/base/Log.h"

namespace engine {

namespace {

// Keeps a[i] where b[i] is practically zero, so that a zero parent scale puts no infinity into the
// result: 6 / 2 gives 3, 6 / 0 gives 6.
glm::vec3 SafeDivide(const glm::vec3& a, const glm::vec3& b) {
  glm::vec3 out;
  for (int i = 0; i < 3; ++i) out[i] = std::abs(b[i]) < 1e-12f ? a[i] : a[i] / b[i];
  return out;
}

float Wrap360(float degrees) {
  float d = std::fmod(degrees, 360.0f);
  if (d < 0) d += 360.0f;
  if (d >= 359.9999f) d = 0;  // -0.00001 must read as 0, not 360
  return d;
}

}  // namespace

// --- hierarchy --------------------------------------------------------------------

void Transform::Detach() {
  if (!parent_) return;
  auto& siblings = parent_->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  parent_ = nullptr;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_ || IsDestroyed()) return;
  // IsChildOf is true for the transform itself, so this also refuses it as its own parent. With a
  // cycle, walks up parent_ such as root() would never end.
  if (parent && (parent->IsChildOf(*this) || parent->IsDestroyed())) {
    Log::Warning(Format("SetParent of \"{0}\" refused: \"{1}\" is itself or below it, or destroyed",
                        GetName(), parent->GetName()));
    return;
  }
  // World values are derived through the current parent, so they must be read before Detach
  // changes the chain.
  glm::vec3 worldPosition = position();
  glm::quat worldRotation = rotation();
  glm::vec3 worldScale = lossyScale();
  Detach();
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  // parent_ is already the new parent, so the setters convert against it. A world scale of 6 under
  // a parent of lossy scale 2 becomes a local 3.
  if (worldPositionStays) {
    SetPosition(worldPosition);
    SetRotation(worldRotation);
    localScale_ = parent_ ? SafeDivide(worldScale, parent_->lossyScale()) : worldScale;
  }
  auto keep = SharedFrom(&gameObject());
  SceneGraph::Instance().SyncTree(*keep);  // active in hierarchy may have changed
}

Transform& Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

Transform* Transform::GetChild(size_t index) const {
  return index < children_.size() ? children_[index] : nullptr;
}

// Each round takes one name and steps to the first child that bears it, without backtracking: for
// "a/b" with two children named "a", only the first is searched for "b".
Transform* Transform::Find(std::string_view path) const {
  if (path.empty()) return nullptr;
  const Transform* current = this;
  while (true) {
    size_t slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    const Transform* next = nullptr;
    for (Transform* child : current->children_)
      if (child->GetName() == step) {
        next = child;
        break;
      }
    if (!next) return nullptr;
    current = next;
    if (slash == std::string_view::npos) return const_cast<Transform*>(current);
    path.remove_prefix(slash + 1);
  }
}

bool Transform::IsChildOf(const Transform& ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &ancestor) return true;
  return false;
}

size_t Transform::GetSiblingIndex() const {
  if (!parent_) return 0;
  auto& siblings = parent_->children_;
  return static_cast<size_t>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

// The index counts in the list without this transform: A, B, C with A sent to 1 becomes B, A, C.
// Larger values are cut to the end, so SetAsLastSibling can pass the full child count.
void Transform::SetSiblingIndex(size_t index) {
  if (!parent_) return;
  auto& siblings = parent_->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  index = std::min(index, siblings.size());
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index), this);
}

void Transform::SetAsLastSibling() {
  if (parent_) SetSiblingIndex(parent_->children_.size());
}

// --- space ------------------------------------------------------------------------

glm::quat Transform::EulerToQuat(const glm::vec3& degrees) {
  glm::vec3 r = glm::radians(degrees);
  return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
         glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

// The angles are an equivalent set, not necessarily the ones put in: the extraction keeps x within
// 90 degrees of 0 before wrapping, so (100, 0, 0) reads back as about (80, 180, 180).
glm::vec3 Transform::QuatToEuler(const glm::quat& q) {
  float y = 0, x = 0, z = 0;
  glm::extractEulerAngleYXZ(glm::mat4_cast(glm::normalize(q)), y, x, z);
  glm::vec3 d = glm::degrees(glm::vec3(x, y, z));
  return {Wrap360(d.x), Wrap360(d.y), Wrap360(d.z)};
}

glm::vec3 Transform::localEulerAngles() const { return QuatToEuler(localRotation_); }
void Transform::SetLocalEulerAngles(const glm::vec3& degrees) { localRotation_ = EulerToQuat(degrees); }

glm::mat4 Transform::localToWorldMatrix() const {
  glm::mat4 local = glm::translate(glm::mat4(1.0f), localPosition_) * glm::mat4_cast(localRotation_) *
                    glm::scale(glm::mat4(1.0f), localScale_);
  return parent_ ? parent_->localToWorldMatrix() * local : local;
}

glm::mat4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

glm::vec3 Transform::position() const {
  return parent_ ? glm::vec3(parent_->localToWorldMatrix() * glm::vec4(localPosition_, 1.0f)) : localPosition_;
}

void Transform::SetPosition(const glm::vec3& p) {
  localPosition_ = parent_ ? glm::vec3(parent_->worldToLocalMatrix() * glm::vec4(p, 1.0f)) : p;
}

glm::quat Transform::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }

// Solves parent rotation * local = n for the local rotation.
void Transform::SetRotation(const glm::quat& q) {
  glm::quat n = glm::normalize(q);
  localRotation_ = parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * n) : n;
}

glm::vec3 Transform::eulerAngles() const { return QuatToEuler(rotation()); }
void Transform::SetEulerAngles(const glm::vec3& degrees) { SetRotation(EulerToQuat(degrees)); }

glm::vec3 Transform::lossyScale() const { return parent_ ? parent_->lossyScale() * localScale_ : localScale_; }

glm::vec3 Transform::TransformPoint(const glm::vec3& local) const {
  return glm::vec3(localToWorldMatrix() * glm::vec4(local, 1.0f));
}
glm::vec3 Transform::InverseTransformPoint(const glm::vec3& world) const {
  return glm::vec3(worldToLocalMatrix() * glm::vec4(world, 1.0f));
}
glm::vec3 Transform::TransformDirection(const glm::vec3& local) const { return rotation() * local; }
glm::vec3 Transform::InverseTransformDirection(const glm::vec3& world) const {
  return glm::inverse(rotation()) * world;
}
glm::vec3 Transform::TransformVector(const glm::vec3& local) const {
  return glm::vec3(localToWorldMatrix() * glm::vec4(local, 0.0f));
}
glm::vec3 Transform::InverseTransformVector(const glm::vec3& world) const {
  return glm::vec3(worldToLocalMatrix() * glm::vec4(world, 0.0f));
}

// The object's own axes come from its rotation alone, so scale does not stretch the distance:
// turned 90 degrees about Y, a delta of (0, 0, 1) moves it by (1, 0, 0).
void Transform::Translate(const glm::vec3& delta, bool worldSpace) {
  SetPosition(position() + (worldSpace ? delta : TransformDirection(delta)));
}

void Transform::Rotate(const glm::vec3& degrees, bool worldSpace) {
  glm::quat r = EulerToQuat(degrees);
  // Multiplying on the left turns about the world axes and needs the world rotation; on the right
  // it turns about the object's own axes, whatever the parent.
  if (worldSpace)
    SetRotation(r * rotation());
  else
    localRotation_ = glm::normalize(localRotation_ * r);
}

void Transform::LookAt(const glm::vec3& target, const glm::vec3& worldUp) {
  glm::vec3 dir = target - position();
  if (glm::length(dir) < 1e-6f) return;
  dir = glm::normalize(dir);
  glm::vec3 up = worldUp;
  // An up hint parallel to dir fixes no roll, so another axis steps in: looking straight up with
  // the default hint, dir.y is 1 and Z becomes the hint.
  if (glm::length(glm::cross(up, dir)) < 1e-6f) up = std::abs(dir.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1);
  SetRotation(glm::quatLookAtLH(dir, up));
}

}  // namespace engine
