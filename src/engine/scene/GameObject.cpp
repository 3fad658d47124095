/*
 * Builds scene objects, finds them by name or path, and attaches components to them. Create and
 * Attach first complete the links between object and component and only then involve SceneGraph,
 * which may call back into them. Lookups go through AllGameObjects, so they skip destroyed
 * objects.
 */
#include "engine/scene/GameObject.h"

#include "engine/scene/SceneGraph.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace engine {

std::shared_ptr<GameObject> GameObject::Create(std::string name) {
  std::shared_ptr<GameObject> go(new GameObject(std::move(name)));
  auto transform = std::make_shared<Transform>();
  transform->owner_ = go.get();  // the object owns its Transform, not the other way round
  // The Transform does not pass through Attach, so it is marked here as already awoken and
  // started.
  transform->awoken_ = true;
  transform->started_ = true;
  go->transform_ = transform.get();
  go->components_.push_back(transform);
  go->transformOwner_ = std::move(transform);
  SceneGraph::Instance().Register(go);
  return go;
}

std::shared_ptr<GameObject> GameObject::Find(std::string_view name) {
  auto slash = name.find('/');
  if (slash == std::string_view::npos) {
    for (auto& go : AllGameObjects(false))
      if (go->GetName() == name) return go;
    return nullptr;
  }
  // A leading slash is dropped: "/UI/Panel/Title" becomes root name "UI" and rest "Panel/Title".
  if (slash == 0) {
    name.remove_prefix(1);
    slash = name.find('/');
    if (slash == std::string_view::npos) return Find(name);
  }
  std::string_view rootName = name.substr(0, slash);
  std::string_view rest = name.substr(slash + 1);
  for (auto& go : AllGameObjects(false)) {
    if (go->transform().parent() || go->GetName() != rootName) continue;
    // An active root can have inactive descendants, so the target is checked as well. If it fails,
    // the search goes on with the next root of the same name.
    if (Transform* t = go->transform().Find(rest); t && t->gameObject().activeInHierarchy())
      return t->gameObject().self();
  }
  return nullptr;
}

bool GameObject::activeInHierarchy() const {
  for (const Transform* t = transform_; t; t = t->parent())
    if (!t->gameObject().activeSelf_) return false;
  return true;
}

void GameObject::SetActive(bool value) {
  if (activeSelf_ == value || IsDestroyed()) return;
  activeSelf_ = value;
  // Keeps the object alive through the sync, even if code run there drops the last other
  // reference.
  auto keep = self();
  SceneGraph::Instance().SyncTree(*this);
}

std::vector<std::shared_ptr<Component>> GameObject::components() const {
  std::vector<std::shared_ptr<Component>> out;
  out.reserve(components_.size());
  for (auto& c : components_)
    if (!c->IsDestroyed()) out.push_back(c);
  return out;
}

bool GameObject::SendMessage(const std::string& method, const std::string& arg) {
  bool received = false;
  // components() returns a copy, so a handler may add components during the loop. The check is
  // repeated because an earlier handler may have destroyed a later component.
  for (auto& c : components())
    if (!c->IsDestroyed() && c->ReceiveMessage(method, arg)) received = true;
  return received;
}

void GameObject::Attach(const std::shared_ptr<Component>& component) {
  component->owner_ = this;
  component->ownerKeep_ = self();
  components_.push_back(component);
  SceneGraph& graph = SceneGraph::Instance();
  // Queued before the sync, because Awake may run inside it and attach further components, which
  // then queue behind this one.
  graph.AddPendingStart(component);
  graph.SyncComponent(*component);
}

void DontDestroyOnLoad(GameObject& object) {
  if (object.transform().parent())
    Log::Warning(Format("DontDestroyOnLoad of \"{0}\": only a root object survives a scene load",
                        object.GetName()));
  object.dontDestroyOnLoad_ = true;
}

// The result is a separate list of owning pointers, so callers can create or destroy objects while
// looping over it.
std::vector<std::shared_ptr<GameObject>> AllGameObjects(bool includeInactive) {
  std::vector<std::shared_ptr<GameObject>> out;
  for (auto& go : SceneGraph::Instance().objects())
    if (!go->IsDestroyed() && !go->destroying_ && (includeInactive || go->activeInHierarchy()))
      out.push_back(go);
  return out;
}

}  // namespace engine
