#include "engine/ui/DisplayObject.h"

#include "engine/scene/GameObject.h"
#include "engine/ui/UIObject.h"

namespace engine::ui {

namespace {
constexpr int kUILayer = 5;
}

DisplayObject::DisplayObject(UIObject& owner) : owner_(owner) {
  auto object = GameObject::Create(owner.name());
  object->SetLayer(kUILayer);
  // A screen outlives scene loads, as the UI root does; below a parent's display object
  // the parent's root decides.
  DontDestroyOnLoad(*object);
  object_ = object;
  SyncTransform();
}

void DisplayObject::Attach() {
  SyncParent();
  // A tree has display objects throughout: the children's sit under this one, in order.
  for (auto& child : owner_.children()) child->displayObject().SyncParent();
}

DisplayObject::~DisplayObject() {
  if (auto object = object_.Lock()) {
    // Children's display objects outlive this one (their UI objects become top-level).
    Transform& t = object->transform();
    for (auto& child : owner_.children())
      if (DisplayObject* d = child->existingDisplayObject())
        if (Transform* ct = d->transform(); ct && ct->parent() == &t) ct->SetParent(nullptr, false);
    Destroy(object);
  }
}

std::shared_ptr<GameObject> DisplayObject::gameObject() const { return object_.Lock(); }

Transform* DisplayObject::transform() const {
  auto object = object_.Lock();
  return object ? &object->transform() : nullptr;
}

glm::vec3 DisplayObject::position() const { return {owner_.x(), owner_.y(), z_}; }

void DisplayObject::SetPosition(float x, float y, float z) {
  z_ = z;
  owner_.SetXY(x, y);  // syncs the transform
}

void DisplayObject::SetScale(float x, float y) {
  scale_ = {x, y};
  SyncTransform();
}

void DisplayObject::SetRotation(float degrees) {
  rotation_ = degrees;
  SyncTransform();
}

void DisplayObject::SyncPosition() {
  if (Transform* t = transform()) t->SetLocalPosition({owner_.x(), -owner_.y(), z_});
}

void DisplayObject::SyncName() {
  if (auto object = object_.Lock()) object->SetName(owner_.name());
}

void DisplayObject::SyncTransform() {
  Transform* t = transform();
  if (!t) return;
  t->SetLocalPosition({owner_.x(), -owner_.y(), z_});
  t->SetLocalScale({scale_.x, scale_.y, 1.0f});
  t->SetLocalEulerAngles({0.0f, 0.0f, -rotation_});
}

void DisplayObject::SyncParent() {
  Transform* t = transform();
  if (!t) return;
  UIObject* parent = owner_.parent();
  Transform* parentTransform = parent ? parent->displayObject().transform() : nullptr;
  t->SetParent(parentTransform, false);
}

}  // namespace engine::ui
