#pragma once
// The scene graph's bookkeeping: every scene object in creation order, the components
// waiting for Start, the frame tasks in start order, and the lifecycle callbacks
// (Awake, OnEnable, OnDisable, OnDestroy) brought in line with each object's flags.
// The frame loop (engine/Engine.h) drives it once per frame.
#include <memory>
#include <string>
#include <vector>

#include "engine/base/ForeignException.h"
#include "engine/frame/FrameTask.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

namespace engine {

class SceneGraph {
 public:
  static SceneGraph& Instance();

  // Runs one engine-called hook of a component; an exception ends the hook and is logged.
  template <class F>
  static void Invoke(Component& c, const char* hook, F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      LogHookFailure(c, hook, e.what());
    } catch (...) {
      if (IsForeignException()) throw;  // a Lua error on its way to its pcall
      LogHookFailure(c, hook, "unknown exception");
    }
  }

  // Calls `f` for every component (Transforms excluded) of every live, active object.
  // Indexes, not iterators: `f` may add objects and components (appended at the end).
  template <class F>
  void ForEachComponent(F&& f) {
    for (size_t i = 0; i < objects_.size(); ++i) {
      std::shared_ptr<GameObject> go = objects_[i];
      if (go->IsDestroyed() || !go->activeInHierarchy()) continue;
      for (size_t j = 1; j < go->components_.size(); ++j) {
        std::shared_ptr<Component> c = go->components_[j];
        f(*c);
      }
    }
  }

  // Start of components added since the last call, then Update / LateUpdate of every
  // started, enabled one.
  void StartPending();
  void UpdateAll();
  void LateUpdateAll();
  // Resumes each frame task once, in start order; tasks started this frame wait a frame.
  void RunTasks();
  // Releases the objects and components destroyed since the last call.
  void ReleaseDestroyed();
  // Destroys every scene object, with OnDisable/OnDestroy, and releases them.
  void DestroyAll();
  // Destroys everything and forgets the bookkeeping (engine reset).
  void Reset();

  const std::string& sceneName() const { return sceneName_; }
  // Destroys every root object not marked DontDestroyOnLoad; the scene takes `name`.
  void LoadEmptyScene(const std::string& name);

  void Register(const std::shared_ptr<GameObject>& go) { objects_.push_back(go); }
  const std::vector<std::shared_ptr<GameObject>>& objects() const { return objects_; }
  // Brings a component's Awake/OnEnable/OnDisable state in line with its flags.
  void SyncComponent(Component& c);
  void SyncTree(GameObject& go);
  void DestroyObject(GameObject& go);
  void DestroyComponent(Component& c);
  TaskId ScheduleTask(Component& owner, std::shared_ptr<TaskState> task);
  void AddPendingStart(const std::shared_ptr<Component>& c) { pendingStart_.push_back(c); }

 private:
  friend class ProcessState;
  SceneGraph() = default;
  static void LogHookFailure(const Component& c, const char* hook, const char* what);

  std::vector<std::shared_ptr<GameObject>> objects_;  // creation order
  std::vector<std::weak_ptr<Component>> pendingStart_;
  std::vector<std::weak_ptr<TaskState>> tasks_;  // start order
  std::string sceneName_ = "Main";
  TaskId nextTaskId_ = 1;
  bool releaseNeeded_ = false;
};

}  // namespace engine
