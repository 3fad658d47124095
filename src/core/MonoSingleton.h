#pragma once
// Bases of the host's managers. A MonoSingleton lives as a component on its own scene
// object below "Boot" and survives scene changes; Instance finds or creates it.
#include <memory>
#include <utility>

#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Object.h"

namespace GameHost {

template <class T>
class MonoSingleton : public engine::Component {
 public:
  // The single live instance: the stored one, else an active one found in the loaded
  // scene, else a new scene object named after T under "Boot" (created when missing),
  // whose component is made from `args` (the collaborators the boot hands in; a manager
  // made without them falls back to its defaults).
  template <class... Args>
  static std::shared_ptr<T> Instance(Args&&... args) {
    if (auto live = mInstance.Lock()) return live;
    if (auto found = engine::FindObjectOfType<T>()) {
      mInstance = found;
      return found;
    }
    auto object = engine::GameObject::Create(engine::ShortTypeName(typeid(T)));
    auto created = object->AddComponent<T>(std::forward<Args>(args)...);  // runs the creation handler, so Init() has run
    mInstance = created;
    auto boot = engine::GameObject::Find("Boot");
    if (!boot) {
      boot = engine::GameObject::Create("Boot");
      engine::DontDestroyOnLoad(*boot);
    }
    object->transform().SetParent(&boot->transform());
    return created;
  }
  // True when a live instance is stored (does not create one).
  static bool HasInstance() { return mInstance.Alive(); }
  // True once Init has returned; an Init that threw leaves it false (the engine logged
  // the error). The boot reads it to stop after a manager that did not come up.
  bool Initialised() const { return initialised_; }

  // The scripts' interface: `Instance.Startup()` is their idiom for "make sure the
  // manager exists"; it does nothing by itself.
  void Startup() {}
  void DestroySelf() {
    Dispose();
    mInstance = {};
    engine::Destroy(gameObjectPtr());
  }
  virtual void Dispose() {}

 protected:
  virtual void Init() {}

  // Creation handler: also runs for components placed in a scene. Duplicates are not
  // destroyed; each runs its Init().
  void Awake() override {
    if (!mInstance.Alive()) mInstance = engine::SharedFrom(static_cast<T*>(this));
    if (!gameObject().transform().parent()) engine::DontDestroyOnLoad(gameObject());
    Init();
    initialised_ = true;
  }

 private:
  static inline engine::Handle<T> mInstance;
  bool initialised_ = false;
};

// A plain singleton that needs no scene object.
template <class T>
class Singleton {
 public:
  virtual ~Singleton() = default;
  static T& instance() {
    if (!m_instance) {
      m_instance = std::make_unique<T>();
      m_instance->Init();
    }
    return *m_instance;
  }
  // Forgets the instance; it is not disposed.
  static void Release() { m_instance.reset(); }
  virtual void Init() {}
  virtual void Dispose() = 0;

 private:
  static inline std::unique_ptr<T> m_instance;
};

}  // namespace GameHost
