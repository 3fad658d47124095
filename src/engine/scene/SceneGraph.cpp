/*
 * Runs the lifecycle of scene objects and components: hooks, frame passes, tasks and destruction.
 * Destroying has two steps: DestroyObject and DestroyComponent call the hooks and mark things
 * destroyed, and ReleaseDestroyed later drops the owning references, so code still running on an
 * object keeps valid memory. Flags on each component record which hooks it has had, and they are
 * set before the hook is called, so a hook that comes back into the graph does not run a second
 * time.
 */
#include "engine/scene/SceneGraph.h"

#include <algorithm>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/frame/Time.h"
#include "engine/scene/Transform.h"
#include "engine/base/ProcessState.h"

namespace engine {

namespace {

// Lists parents before their children. The shared pointers hold the tree while its hooks run.
void CollectTree(GameObject& go, std::vector<std::shared_ptr<GameObject>>& out) {
  out.push_back(go.self());
  for (Transform* child : go.transform().children()) CollectTree(child->gameObject(), out);
}

}  // namespace

SceneGraph& SceneGraph::Instance() { return ProcessState::Get<SceneGraph>(); }

void SceneGraph::LogHookFailure(const Component& c, const char* hook, const char* what) {
  Log::Error(Format("{0}.{1} of \"{2}\" failed: {3}", c.TypeName(), hook, c.GetName(), what));
}

// nextTaskId_ is left running, so an id from before the reset is not handed out again.
void SceneGraph::Reset() {
  DestroyAll();
  objects_.clear();
  pendingStart_.clear();
  tasks_.clear();
  sceneName_ = "Main";
  releaseNeeded_ = false;
}

void SceneGraph::UpdateAll() {
  ForEachComponent([](Component& c) {
    // A component added during this pass can be reached by the growing lists, but it is skipped
    // until StartPending has set started_.
    if (c.started_ && c.isActiveAndEnabled()) Invoke(c, "Update", [&] { c.Update(); });
  });
}

void SceneGraph::LateUpdateAll() {
  ForEachComponent([](Component& c) {
    if (c.started_ && c.isActiveAndEnabled()) Invoke(c, "LateUpdate", [&] { c.LateUpdate(); });
  });
}

void SceneGraph::StartPending() {
  // Components added by a Start are started in the same pass (the list grows under us).
  for (size_t i = 0; i < pendingStart_.size(); ++i) {
    auto c = pendingStart_[i].lock();
    if (!c || c->IsDestroyed() || c->started_ || !c->isActiveAndEnabled()) continue;
    c->started_ = true;
    Invoke(*c, "Start", [&] { c->Start(); });
  }
  // Components that are inactive or disabled stay in the list and are tried again at each call
  // until they are started or destroyed.
  std::erase_if(pendingStart_, [](const std::weak_ptr<Component>& w) {
    auto c = w.lock();
    return !c || c->IsDestroyed() || c->started_;
  });
}

void SceneGraph::RunTasks() {
  const uint64_t frame = Time::frameCount();
  const size_t count = tasks_.size();  // tasks started during this phase wait a frame
  // The second test matters when a task's own code shrinks the list, as Reset does.
  for (size_t i = 0; i < count && i < tasks_.size(); ++i) {
    std::shared_ptr<TaskState> task = tasks_[i].lock();
    // The owner holds its tasks, so it is alive here; it is kept alive only for a resume,
    // not for the many waits checked each frame that do not end.
    if (!task || task->startFrame >= frame || !task->owner || task->owner->IsDestroyed()) continue;
    try {
      // A task without a condition goes on at once. A condition that throws ends the task below,
      // so it is not asked again every frame.
      if (task->ready && !task->ready()) continue;
    } catch (const std::exception& e) {
      LogHookFailure(*task->owner, "frame task wait", e.what());
      task->owner->EraseTask(task->id);
      continue;
    }
    // The resumed code may destroy its owner, which is still needed afterwards for the error
    // report and for EraseTask.
    std::shared_ptr<Component> owner = SharedFrom(task->owner);
    // Cleared before the resume, so that the coroutine can set its next condition; if it sets
    // none, the next frame resumes it.
    task->ready = nullptr;
    // `task` keeps the coroutine frames alive while they run, even if the task is
    // stopped or its owner destroyed from inside.
    task->current.resume();
    if (task->root.done()) {
      if (auto error = task->root.promise().error) {
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          LogHookFailure(*owner, "frame task", e.what());
        } catch (...) {
          LogHookFailure(*owner, "frame task", "unknown exception");
        }
      }
      owner->EraseTask(task->id);
    }
  }
  std::erase_if(tasks_, [](const std::weak_ptr<TaskState>& w) { return w.expired(); });
}

// The owner holds the task and the graph only refers to it weakly. Clearing the owner's tasks_
// therefore stops the task, and RunTasks later removes the expired entry.
TaskId SceneGraph::ScheduleTask(Component& owner, std::shared_ptr<TaskState> task) {
  task->id = nextTaskId_++;
  task->owner = &owner;
  task->current = task->root;
  task->root.promise().state = task.get();
  // RunTasks skips a task whose startFrame is not below the current frame: one started in frame 7
  // first runs in frame 8.
  task->startFrame = Time::frameCount();
  tasks_.push_back(task);
  TaskId id = task->id;
  owner.tasks_.emplace(id, std::move(task));
  return id;
}

void SceneGraph::ReleaseDestroyed() {
  if (!releaseNeeded_) return;
  // Cleared first, so that a destruction made by a destructor further down sets it again for the
  // next call.
  releaseNeeded_ = false;
  // These lists hold the last references past the erasing, so no destructor runs while objects_ or
  // a components_ list is being changed.
  std::vector<std::shared_ptr<GameObject>> dead;
  std::vector<std::shared_ptr<Component>> deadComponents;
  for (auto& go : objects_) {
    if (go->IsDestroyed()) {
      dead.push_back(go);
      continue;
    }
    for (auto& c : go->components_)
      if (c->IsDestroyed()) deadComponents.push_back(c);
    std::erase_if(go->components_, [](const std::shared_ptr<Component>& c) { return c->IsDestroyed(); });
  }
  std::erase_if(objects_, [](const std::shared_ptr<GameObject>& go) { return go->IsDestroyed(); });
  for (auto& go : dead) {
    // Break the object <-> component ownership cycle; the Transform stays with its object.
    go->transform_->parent_ = nullptr;
    go->transform_->children_.clear();
    deadComponents.insert(deadComponents.end(), go->components_.begin(), go->components_.end());
    go->components_.clear();
  }
  deadComponents.clear();  // destructors run here, outside the vectors above
  dead.clear();
}

void SceneGraph::DestroyAll() {
  // OnDestroy handlers may create objects; a few passes settle that.
  for (int pass = 0; pass < 8; ++pass) {
    std::vector<std::shared_ptr<GameObject>> roots;
    for (auto& go : objects_)
      if (!go->IsDestroyed() && !go->transform().parent()) roots.push_back(go);
    if (roots.empty()) break;
    for (auto& go : roots) DestroyObject(*go);
    ReleaseDestroyed();
  }
  // Needed when the loop found no roots at once but things destroyed earlier still wait for
  // release.
  ReleaseDestroyed();
}

// --- scene graph ------------------------------------------------------------------

void SceneGraph::SyncComponent(Component& c) {
  // Awake runs once, when the object is first active, even for a disabled component; OnEnable also
  // needs enabled_. A disabled component on an active object thus gets only Awake, and OnEnable
  // follows at the sync after it is enabled.
  if (c.IsDestroyed() || c.destroying_ || !c.owner_) return;
  GameObject& go = *c.owner_;
  bool objectActive = go.activeInHierarchy() && !go.destroying_;
  if (objectActive && !c.awoken_) {
    c.awoken_ = true;
    Invoke(c, "Awake", [&] { c.Awake(); });
    // Awake may have destroyed the component or deactivated the object, so both are read again
    // before OnEnable is decided.
    if (c.IsDestroyed() || c.destroying_) return;
    objectActive = go.activeInHierarchy() && !go.destroying_;
  }
  bool want = objectActive && c.enabled_ && c.awoken_;
  if (want && !c.enableSignalled_) {
    c.enableSignalled_ = true;
    Invoke(c, "OnEnable", [&] { c.OnEnable(); });
  } else if (!want && c.enableSignalled_) {
    c.enableSignalled_ = false;
    Invoke(c, "OnDisable", [&] { c.OnDisable(); });
  }
  // An object that goes inactive stops the tasks of its components.
  if (!objectActive && !c.tasks_.empty()) c.tasks_.clear();
}

void SceneGraph::SyncTree(GameObject& go) {
  if (go.IsDestroyed()) return;
  for (auto& c : go.components()) SyncComponent(*c);
  // A copy, because the hooks called below may attach or detach children.
  std::vector<Transform*> children = go.transform().children();
  for (Transform* child : children) {
    auto keep = SharedFrom(&child->gameObject());
    SyncTree(*keep);
  }
}

void SceneGraph::DestroyComponent(Component& c) {
  if (c.IsDestroyed() || c.destroying_) return;
  auto keep = SharedFrom(&c);
  // Set before the hooks, so that destroying the same component again from inside one returns at
  // the top.
  c.destroying_ = true;
  if (c.enableSignalled_) {
    c.enableSignalled_ = false;
    Invoke(c, "OnDisable", [&] { c.OnDisable(); });
  }
  // A component that never had Awake gets no OnDestroy.
  if (c.awoken_) Invoke(c, "OnDestroy", [&] { c.OnDestroy(); });
  c.MarkDestroyed();
  c.tasks_.clear();
  c.handlers_.clear();
  releaseNeeded_ = true;
}

void SceneGraph::DestroyObject(GameObject& root) {
  if (root.IsDestroyed() || root.destroying_) return;
  std::vector<std::shared_ptr<GameObject>> tree;
  CollectTree(root, tree);
  // Marking the whole tree before any hook runs makes a nested DestroyObject on a member return at
  // once, and SyncComponent then treats these objects as inactive and sends no new Awake or
  // OnEnable.
  for (auto& go : tree) go->destroying_ = true;
  // Disable everything first, then destroy, each parent before its children.
  for (auto& go : tree)
    for (auto& c : go->components())
      if (c->enableSignalled_ && !c->destroying_) {
        c->enableSignalled_ = false;
        Invoke(*c, "OnDisable", [&] { c->OnDisable(); });
      }
  for (auto& go : tree)
    for (auto& c : go->components())
      if (c->awoken_ && !c->destroying_) {
        c->destroying_ = true;
        Invoke(*c, "OnDestroy", [&] { c->OnDestroy(); });
      }
  // Done after the hooks, which thus still find the root under its parent. Links inside the tree
  // stay until ReleaseDestroyed cuts them.
  root.transform().Detach();
  for (auto& go : tree) {
    // This also covers the components without Awake, which the loops above passed over.
    for (auto& c : go->components_) {
      c->destroying_ = true;
      c->MarkDestroyed();
      c->tasks_.clear();
      c->handlers_.clear();
    }
    go->MarkDestroyed();
  }
  releaseNeeded_ = true;
}

void SceneGraph::LoadEmptyScene(const std::string& name) {
  // Collected before anything is destroyed, because OnDestroy hooks may add to objects_. New roots
  // made by those hooks are not in this list and stay in the new scene.
  std::vector<std::shared_ptr<GameObject>> roots;
  for (auto& go : objects_)
    if (!go->IsDestroyed() && !go->transform().parent() && !go->dontDestroyOnLoad()) roots.push_back(go);
  for (auto& go : roots) DestroyObject(*go);
  sceneName_ = name;
}

void Destroy(Object* object) {
  if (!object || object->IsDestroyed()) return;
  SceneGraph& graph = SceneGraph::Instance();
  if (auto* go = dynamic_cast<GameObject*>(object)) {
    // The order of the casts matters: a Transform is a component too, so it has to be caught
    // before the Component case.
    graph.DestroyObject(*go);
  } else if (auto* t = dynamic_cast<Transform*>(object)) {
    Log::Warning(Format("Destroying the Transform of \"{0}\" is not allowed; destroy the object instead",
                        t->GetName()));
  } else if (auto* c = dynamic_cast<Component*>(object)) {
    graph.DestroyComponent(*c);
  } else {
    object->MarkDestroyed();  // assets and other plain objects
  }
}

}  // namespace engine
