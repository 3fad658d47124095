#pragma once
// Scene objects. The engine owns every scene object (GameObject::Create registers it in
// the loaded scene); a scene object owns its components. Destroy marks an object and
// its descendants destroyed at once (OnDisable, OnDestroy) and the engine releases them
// at the end of the frame; handles to them read as absent from the moment of Destroy.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Transform.h"

namespace engine {

class GameObject : public Object {
 public:
  // A new active root object in the loaded scene, with its Transform.
  static std::shared_ptr<GameObject> Create(std::string name = "GameObject");
  // The first object active in the hierarchy with that name, in creation order (objects
  // that survive scene loads included). A name with "/" is a path from a root object.
  static std::shared_ptr<GameObject> Find(std::string_view name);

  const char* TypeName() const override { return "GameObject"; }
  Transform& transform() const { return *transform_; }

  // The object's layer, 0..31 (see LayerMask for the names).
  int layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer & 31; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void SetActive(bool value);

  // Creates a component of type T on this object; Awake (and OnEnable) run before it
  // returns when the object is active in the hierarchy. nullptr on a destroyed object.
  template <class T, class... Args>
  std::shared_ptr<T> AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
    if (IsDestroyed() || destroying_) return nullptr;
    auto component = std::make_shared<T>(std::forward<Args>(args)...);
    Attach(component);
    return component;
  }

  // Components that are not destroyed, in the order they were added.
  template <class T>
  std::shared_ptr<T> GetComponent() const {
    for (auto& c : components_)
      if (!c->IsDestroyed())
        if (auto t = std::dynamic_pointer_cast<T>(c)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<std::shared_ptr<T>> GetComponents() const {
    std::vector<std::shared_ptr<T>> out;
    for (auto& c : components_)
      if (!c->IsDestroyed())
        if (auto t = std::dynamic_pointer_cast<T>(c)) out.push_back(std::move(t));
    return out;
  }
  // Depth first, this object first; inactive objects only when asked.
  template <class T>
  std::shared_ptr<T> GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto t = GetComponent<T>()) return t;
    for (Transform* child : transform_->children())
      if (auto t = child->gameObject().GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<std::shared_ptr<T>> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<std::shared_ptr<T>> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  // This object first, then up the parent chain.
  template <class T>
  std::shared_ptr<T> GetComponentInParent() const {
    for (const Transform* t = transform_; t; t = t->parent())
      if (auto c = t->gameObject().GetComponent<T>()) return c;
    return nullptr;
  }
  // Every component, destroyed ones excluded.
  std::vector<std::shared_ptr<Component>> components() const;

  // Calls the handler for `method` on every component of this object that registered
  // one; false when none did.
  bool SendMessage(const std::string& method, const std::string& arg = {});

  bool dontDestroyOnLoad() const { return dontDestroyOnLoad_; }
  std::shared_ptr<GameObject> self() { return SharedFrom(this); }

 private:
  friend class SceneGraph;
  friend class Component;
  friend void DontDestroyOnLoad(GameObject& object);
  friend std::vector<std::shared_ptr<GameObject>> AllGameObjects(bool includeInactive);
  void Attach(const std::shared_ptr<Component>& component);
  template <class T>
  void CollectInChildren(std::vector<std::shared_ptr<T>>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return;
    for (auto& t : GetComponents<T>()) out.push_back(std::move(t));
    for (Transform* child : transform_->children())
      child->gameObject().CollectInChildren<T>(out, includeInactive);
  }

  explicit GameObject(std::string name) : Object(std::move(name)) {}

  Transform* transform_ = nullptr;
  std::shared_ptr<Transform> transformOwner_;
  std::vector<std::shared_ptr<Component>> components_;  // [0] is the Transform
  bool activeSelf_ = true;
  int layer_ = 0;
  bool destroying_ = false;
  bool dontDestroyOnLoad_ = false;
};

// Destroys a scene object (with its descendants) or a component. The Transform cannot
// be destroyed on its own (logged). Destroying twice, or nullptr, does nothing.
void Destroy(Object* object);
template <class T>
void Destroy(const std::shared_ptr<T>& object) {
  Destroy(static_cast<Object*>(object.get()));
}
inline void Destroy(Object& object) { Destroy(&object); }

// Marks the object to survive scene loads. A load decides by the root objects: a marked
// root survives with all its descendants; a marked object below an unmarked root goes
// with its root (marking a non-root object logs a warning).
void DontDestroyOnLoad(GameObject& object);
inline void DontDestroyOnLoad(Component& component) { DontDestroyOnLoad(component.gameObject()); }

// Every scene object, in creation order (destroyed ones excluded).
std::vector<std::shared_ptr<GameObject>> AllGameObjects(bool includeInactive);

// Components of type T on objects active in the hierarchy (with includeInactive, on
// every object), in object creation order.
template <class T>
std::vector<std::shared_ptr<T>> FindObjectsOfType(bool includeInactive = false) {
  std::vector<std::shared_ptr<T>> out;
  for (auto& go : AllGameObjects(includeInactive))
    for (auto& t : go->GetComponents<T>()) out.push_back(std::move(t));
  return out;
}
template <class T>
std::shared_ptr<T> FindObjectOfType(bool includeInactive = false) {
  for (auto& go : AllGameObjects(includeInactive))
    if (auto t = go->GetComponent<T>()) return t;
  return nullptr;
}

}  // namespace engine
