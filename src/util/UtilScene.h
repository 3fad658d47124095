#pragma once
// The scene operations of the scripts' GameHost.Util: objects by path, children, lasers,
// particle speed, navigation reachability and the object-name report. An absent or
// destroyed object counts as none.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/scene/GameObject.h"

namespace engine {
class Animator;
}

namespace GameHost {

class UtilScene {
 public:
  // The scene object at the slash-separated path below `go`, or none.
  static std::shared_ptr<engine::GameObject> Child(engine::GameObject* go, std::string_view subnode);
  static std::shared_ptr<engine::GameObject> Child(engine::Transform* go, std::string_view subnode);
  // The scene object at the path below the parent of `go`; none for a root object.
  static std::shared_ptr<engine::GameObject> Peer(engine::GameObject* go, std::string_view subnode);
  static std::shared_ptr<engine::GameObject> Peer(engine::Transform* go, std::string_view subnode);
  // Destroys every child of `go`, from the last to the first.
  static void ClearChild(engine::Transform* go);
  static bool AnimatorHasParameter(const engine::Animator* animator, std::string_view parameter);

  // The component T on the object at the path below `go`: none for no object (scene
  // object and transform forms); the component form throws when the path finds nothing.
  template <class T>
  static std::shared_ptr<T> Get(engine::GameObject* go, std::string_view subnode) {
    return Get<T>(Alive(go) ? &go->transform() : nullptr, subnode);
  }
  template <class T>
  static std::shared_ptr<T> Get(engine::Transform* go, std::string_view subnode) {
    engine::Transform* found = Alive(go) ? go->Find(subnode) : nullptr;
    return found ? found->gameObject().GetComponent<T>() : nullptr;
  }
  template <class T>
  static std::shared_ptr<T> Get(engine::Component* go, std::string_view subnode) {
    engine::Transform* found = Alive(go) ? go->transform().Find(subnode) : nullptr;
    if (!found) throw std::runtime_error("Get: no object at '" + std::string(subnode) + "'");
    return found->gameObject().GetComponent<T>();
  }
  // Destroys every component T on `go`, then adds a new one; none for no object.
  template <class T>
  static std::shared_ptr<T> Add(engine::GameObject* go) {
    if (!Alive(go)) return nullptr;
    for (auto& old : go->GetComponents<T>()) engine::Destroy(old);
    return go->AddComponent<T>();
  }

  // On the object's line renderer: the colour "_Color" of its own material instance and
  // its two points. Throws when there is no object or no line renderer.
  static void SetLaser(engine::GameObject* obj, const glm::vec3& startPos, const glm::vec3& endPos,
                       const glm::vec4& color);
  static void SetLaser(engine::Transform* trans, const glm::vec3& startPos, const glm::vec3& endPos,
                       const glm::vec4& color);
  // Every active particle system on `obj` and below: playback speed = speed, start delay
  // and start lifetime divided by speed (those two only for a positive, finite speed).
  static void SetParticleSpeed(engine::GameObject* obj, float speed = 1.0f);
  // Whether the object's navigation agent cannot reach `targetPos`: no path, or one that
  // ends short of the target. A target off the mesh is retried at every height of the
  // mesh. The agent is left disabled. Throws when the object has no agent. The path is
  // computed into engine::NavMesh::SharedPath() (the scripts' Util.path).
  static bool IsInvalidPath(engine::GameObject* obj, const glm::vec3& targetPos);
  // The most frequent scene-object names, one "name:count" line each, most frequent first.
  static std::string DumpMaxCountObjectNames(int32_t n = 100, bool includeInactive = true);

 private:
  static bool Alive(const engine::Object* o) { return o && !o->IsDestroyed(); }
};

}  // namespace GameHost
