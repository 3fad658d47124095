/*
 * Drives the frame loop and the life cycle of objects, components and frame tasks. Destruction has
 * two halves: DestroyObject and DestroyComponent run the handlers and mark their targets at once,
 * and ReleaseDestroyed lets go of them at the end of the frame, so the loops that call handlers
 * work by index on lists that normally only grow meanwhile. Components get their callbacks through
 * Invoke, which logs an exception so that the frame goes on.
 */
#include "engine/frame/Engine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/base/Format.h"
#include "engine/scene/GameObject.h"
#include "engine/base/Log.h"
#include "engine/platform/PlayerPrefs.h"
#include "engine/scene/Scene.h"
#include "engine/frame/Time.h"
#include "engine/platform/Application.h"
#include "engine/assets/AssetBundle.h"
#include "engine/platform/DeviceProfile.h"
#include "engine/frame/Input.h"
#include "engine/platform/Java.h"
#include "engine/frame/SendMessage.h"
#include "engine/frame/EventMessenger.h"
#include "engine/scene/Layers.h"
#include "engine/scene/ShaderVariantCollection.h"

namespace engine {

namespace {

// Frame times above this are clamped (a stall must not make time jump far ahead).
constexpr double kMaximumDeltaTime = 1.0 / 3.0;
constexpr int kDefaultFrameRate = 60;

void LogHookFailure(const Component& c, const char* hook, const char* what) {
  Log::Error(Format("{0}.{1} of \"{2}\" failed: {3}", c.TypeName(), hook, c.GetName(), what));
}

// Runs one engine-called hook of a component; an exception ends the hook and is logged.
template <class F>
void Invoke(Component& c, const char* hook, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogHookFailure(c, hook, e.what());
  } catch (...) {
    LogHookFailure(c, hook, "unknown exception");
  }
}

// Lists a parent before its children, the order DestroyObject needs. The shared pointers keep the
// tree alive while handlers run.
void CollectTree(GameObject& go, std::vector<std::shared_ptr<GameObject>>& out) {
  out.push_back(go.self());
  for (Transform* child : go.transform().children()) CollectTree(child->gameObject(), out);
}

}  // namespace

Engine& Engine::Instance() {
  static Engine engine;
  return engine;
}

void Engine::Reset() {
  Engine& e = Instance();
  // Goes first because OnDisable and OnDestroy handlers run here and may still use the services
  // reset below.
  e.DestroyAll();
  e.objects_.clear();
  e.pendingStart_.clear();
  e.tasks_.clear();
  e.beginHooks_.clear();
  e.lateHooks_.clear();
  e.sceneName_ = "Main";
  e.releaseNeeded_ = false;
  e.quitRequested_ = false;
  e.exitCode_ = 0;
  e.fakeDelta_ = 0;
  Time::Reset();
  SceneManager::Reset();
  EventMessenger::Reset();
  LayerMask::Reset();
  Application::Reset();
  Screen::Reset();
  UIConfig::Reset();
  Input::Reset();
  ClearPendingMessages();
  DeviceProfile::Clear();
  AssetBundle::UnloadAllAssetBundles(true);
  ShaderVariantCollection::ClearCompiledVariants();
  java::JavaRegistry::Reset();
  PlayerPrefs::Close();
}

// --- frame loop -------------------------------------------------------------------

int Engine::RunFrames(int n) {
  int ran = 0;
  // The quit flag is read between frames, so a frame that calls Quit still runs to its end and is
  // counted.
  for (; ran < n && !quitRequested_; ++ran) {
    // No clock is read here: without a fake delta each step is the nominal period, 1/60 s at the
    // default rate.
    double dt = fakeDelta_ > 0 ? fakeDelta_ : 1.0 / EffectiveFrameRate();
    RunFrame(dt);
  }
  return ran;
}

int Engine::Run(int maxFrames) {
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  int frames = 0;
  while (!quitRequested_) {
    auto frameStart = Clock::now();
    // The first frame has no earlier one to measure from and takes the nominal period.
    double dt = frames == 0 ? 1.0 / EffectiveFrameRate()
                            : std::chrono::duration<double>(frameStart - last).count();
    last = frameStart;
    // With the clamp, a stall of five seconds moves time on by a third of a second.
    RunFrame(std::min(dt, kMaximumDeltaTime));
    ++frames;
    // A limit of zero or less means no limit.
    if (maxFrames > 0 && frames >= maxFrames) break;
    auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / EffectiveFrameRate()));
    // The wait counts from the start of the frame, so work is part of the period: at 60 frames a
    // second, 10 ms of work leaves about 6.7 ms of sleep, and a frame longer than its period does
    // not sleep.
    std::this_thread::sleep_until(frameStart + period);
  }
  return exitCode_;
}

void Engine::Quit(int exitCode) {
  quitRequested_ = true;
  exitCode_ = exitCode;
}

int Engine::EffectiveFrameRate() const {
  int rate = Application::targetFrameRate();
  return rate > 0 ? rate : kDefaultFrameRate;
}

// Start comes before Update, so a component started in this frame also gets its first Update in
// it. Tasks run between Update and LateUpdate, so LateUpdate sees what they changed.
void Engine::RunFrame(double unscaledDelta) {
  Time::Advance(unscaledDelta);
  RunHooks(beginHooks_);
  DeliverPendingMessages();
  StartPending();
  ForEachComponent([](Component& c) {
    // A component added during this pass is reached by the loop but has not had its Start, so it
    // must wait for the next frame.
    if (c.started_ && c.isActiveAndEnabled()) Invoke(c, "Update", [&] { c.Update(); });
  });
  RunTasks();
  ForEachComponent([](Component& c) {
    if (c.started_ && c.isActiveAndEnabled()) Invoke(c, "LateUpdate", [&] { c.LateUpdate(); });
  });
  RunHooks(lateHooks_);
  Input::EndFrame();
  ReleaseDestroyed();
}

void Engine::StartPending() {
  // Components added by a Start are started in the same pass (the list grows under us).
  for (size_t i = 0; i < pendingStart_.size(); ++i) {
    auto c = pendingStart_[i].lock();
    if (!c || c->IsDestroyed() || c->started_ || !c->isActiveAndEnabled()) continue;
    // Set before the call, so a Start that throws is not run again.
    c->started_ = true;
    Invoke(*c, "Start", [&] { c->Start(); });
  }
  // Inactive or disabled components stay in the list and are tried again in each later frame.
  std::erase_if(pendingStart_, [](const std::weak_ptr<Component>& w) {
    auto c = w.lock();
    return !c || c->IsDestroyed() || c->started_;
  });
}

template <class F>
void Engine::ForEachComponent(F&& f) {
  // Indexes, not iterators: hooks may add objects and components (appended at the end).
  for (size_t i = 0; i < objects_.size(); ++i) {
    // A copy of the pointer, not a reference: a hook that adds an object may make the vector
    // reallocate.
    std::shared_ptr<GameObject> go = objects_[i];
    if (go->IsDestroyed() || !go->activeInHierarchy()) continue;
    // Begins at 1, so the first component of an object gets no callbacks from here.
    for (size_t j = 1; j < go->components_.size(); ++j) {
      std::shared_ptr<Component> c = go->components_[j];
      f(*c);
    }
  }
}

void Engine::RunTasks() {
  const uint64_t frame = Time::frameCount();
  const size_t count = tasks_.size();  // tasks started during this phase wait a frame
  for (size_t i = 0; i < count && i < tasks_.size(); ++i) {
    std::shared_ptr<TaskState> task = tasks_[i].lock();
    // A task scheduled at frame count 10 first runs at 11, even when it was scheduled before this
    // phase.
    if (!task || task->startFrame >= frame || !task->owner) continue;
    std::shared_ptr<Component> owner = SharedFrom(task->owner);
    if (owner->IsDestroyed()) continue;
    try {
      // An empty condition counts as met. One that is not met leaves the task for the next frame,
      // and one that throws ends the task.
      if (task->ready && !task->ready()) continue;
    } catch (const std::exception& e) {
      LogHookFailure(*owner, "frame task wait", e.what());
      owner->EraseTask(task->id);
      continue;
    }
    // Cleared before resuming, so a condition found here in the next frame was set by a newer
    // wait.
    task->ready = nullptr;
    // `task` keeps the coroutine frames alive while they run, even if the task is
    // stopped or its owner destroyed from inside.
    task->current.resume();
    if (task->root.done()) {
      // An exception that left the coroutine is kept in its promise; it is rethrown here only to
      // log its message.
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

// The component's list owns the task and the engine's list only watches it, so clearing the
// component's list is enough to cancel; RunTasks later sweeps the expired entry.
TaskId Engine::ScheduleTask(Component& owner, std::shared_ptr<TaskState> task) {
  task->id = nextTaskId_++;
  task->owner = &owner;
  task->current = task->root;
  task->root.promise().state = task.get();
  task->startFrame = Time::frameCount();
  tasks_.push_back(task);
  owner.tasks_.push_back(std::move(task));
  return owner.tasks_.back()->id;
}

void Engine::ReleaseDestroyed() {
  if (!releaseNeeded_) return;
  // Cleared before anything is released, so a destruction requested by a destructor sets it again
  // for the next call.
  releaseNeeded_ = false;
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
    // Gathered with the single components, so that references to components are dropped before
    // those to their objects.
    deadComponents.insert(deadComponents.end(), go->components_.begin(), go->components_.end());
    go->components_.clear();
  }
  deadComponents.clear();  // destructors run here, outside the vectors above
  dead.clear();
}

void Engine::DestroyAll() {
  // OnDestroy handlers may create objects; a few passes settle that.
  for (int pass = 0; pass < 8; ++pass) {
    // Only live roots are gathered, since DestroyObject takes the children along. The limit on
    // passes stops a handler that creates a new object whenever one is destroyed from looping
    // forever.
    std::vector<std::shared_ptr<GameObject>> roots;
    for (auto& go : objects_)
      if (!go->IsDestroyed() && !go->transform().parent()) roots.push_back(go);
    if (roots.empty()) break;
    for (auto& go : roots) DestroyObject(*go);
    ReleaseDestroyed();
  }
  ReleaseDestroyed();
}

// --- hooks and notifications --------------------------------------------------------

Engine::HookId Engine::AddFrameBeginHook(Hook hook) {
  beginHooks_.emplace_back(nextHookId_, std::move(hook));
  return nextHookId_++;
}

Engine::HookId Engine::AddLateFrameHook(Hook hook) {
  lateHooks_.emplace_back(nextHookId_, std::move(hook));
  return nextHookId_++;
}

// Both lists draw their ids from one counter, so an id matches at most one hook and both can be
// searched.
void Engine::RemoveHook(HookId id) {
  auto match = [id](const std::pair<HookId, Hook>& h) { return h.first == id; };
  std::erase_if(beginHooks_, match);
  std::erase_if(lateHooks_, match);
}

void Engine::RunHooks(std::vector<std::pair<HookId, Hook>>& hooks) {
  // Because of the copy, a hook removed during the pass still runs in it, and an added one waits
  // for the next pass.
  auto copy = hooks;  // a hook may add or remove hooks
  for (auto& [id, hook] : copy) {
    try {
      hook();
    } catch (const std::exception& e) {
      Log::Error(Format("frame hook {0} failed: {1}", id, e.what()));
    }
  }
}

void Engine::SendApplicationFocus(bool focus) {
  ForEachComponent([focus](Component& c) {
    if (c.isActiveAndEnabled()) Invoke(c, "OnApplicationFocus", [&] { c.OnApplicationFocus(focus); });
  });
}

void Engine::SendApplicationPause(bool pause) {
  ForEachComponent([pause](Component& c) {
    if (c.isActiveAndEnabled()) Invoke(c, "OnApplicationPause", [&] { c.OnApplicationPause(pause); });
  });
}

// --- scene graph ------------------------------------------------------------------

void Engine::Register(const std::shared_ptr<GameObject>& go) { objects_.push_back(go); }

// Brings the callbacks a component has received in line with its present state. The flags awoken_
// and enableSignalled_ record what was sent, so another call with nothing changed sends nothing.
void Engine::SyncComponent(Component& c) {
  if (c.IsDestroyed() || c.destroying_ || !c.owner_) return;
  GameObject& go = *c.owner_;
  bool objectActive = go.activeInHierarchy() && !go.destroying_;
  // Awake depends only on the object being active: a disabled component gets Awake but no
  // OnEnable.
  if (objectActive && !c.awoken_) {
    c.awoken_ = true;
    Invoke(c, "Awake", [&] { c.Awake(); });
    if (c.IsDestroyed() || c.destroying_) return;
    // Read again because Awake may have deactivated the object.
    objectActive = go.activeInHierarchy() && !go.destroying_;
  }
  // Disabling just the component makes this false and sends OnDisable, but its tasks go on, as
  // they depend on objectActive alone.
  bool want = objectActive && c.enabled_ && c.awoken_;
  if (want && !c.enableSignalled_) {
    // Set before the handler, so a nested call from inside OnEnable does not send it twice.
    c.enableSignalled_ = true;
    Invoke(c, "OnEnable", [&] { c.OnEnable(); });
  } else if (!want && c.enableSignalled_) {
    c.enableSignalled_ = false;
    Invoke(c, "OnDisable", [&] { c.OnDisable(); });
  }
  // An object that goes inactive stops the tasks of its components.
  if (!objectActive && !c.tasks_.empty()) c.tasks_.clear();
}

void Engine::SyncTree(GameObject& go) {
  if (go.IsDestroyed()) return;
  for (auto& c : go.components()) SyncComponent(*c);
  // Copied because handlers may attach or detach children during the walk.
  std::vector<Transform*> children = go.transform().children();
  for (Transform* child : children) {
    auto keep = SharedFrom(&child->gameObject());
    SyncTree(*keep);
  }
}

void Engine::DestroyComponent(Component& c) {
  if (c.IsDestroyed() || c.destroying_) return;
  auto keep = SharedFrom(&c);
  // Set before the handlers, so a Destroy of the same component from inside them returns at once.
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

void Engine::DestroyObject(GameObject& root) {
  if (root.IsDestroyed() || root.destroying_) return;
  std::vector<std::shared_ptr<GameObject>> tree;
  CollectTree(root, tree);
  // The whole tree is flagged before any handler runs, so a handler that destroys another object
  // of the tree changes nothing, and SyncComponent treats these objects as inactive.
  for (auto& go : tree) go->destroying_ = true;
  // Disable everything first, then destroy, each parent before its children.
  for (auto& go : tree)
    for (auto& c : go->components())
      if (c->enableSignalled_ && !c->destroying_) {
        c->enableSignalled_ = false;
        Invoke(*c, "OnDisable", [&] { c->OnDisable(); });
      }
  // Components already being destroyed by DestroyComponent are passed over, as it sends their
  // handlers itself.
  for (auto& go : tree)
    for (auto& c : go->components())
      if (c->awoken_ && !c->destroying_) {
        c->destroying_ = true;
        Invoke(*c, "OnDestroy", [&] { c->OnDestroy(); });
      }
  // Only the root has a parent outside the tree; links within the tree stay until ReleaseDestroyed
  // cuts them.
  root.transform().Detach();
  for (auto& go : tree) {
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

void Engine::LoadEmptyScene(const std::string& name) {
  // Gathered before anything is destroyed, because handlers may add to objects_; what they create
  // stays for the new scene. The flag is read on roots only, so children share the fate of their
  // root.
  std::vector<std::shared_ptr<GameObject>> roots;
  for (auto& go : objects_)
    if (!go->IsDestroyed() && !go->transform().parent() && !go->dontDestroyOnLoad()) roots.push_back(go);
  for (auto& go : roots) DestroyObject(*go);
  sceneName_ = name;
}

void Destroy(Object* object) {
  if (!object || object->IsDestroyed()) return;
  Engine& engine = Engine::Instance();
  if (auto* go = dynamic_cast<GameObject*>(object)) {
    engine.DestroyObject(*go);
  } else if (auto* t = dynamic_cast<Transform*>(object)) {
    // Tested ahead of Component, so a Transform is never handed to DestroyComponent.
    Log::Warning(Format("Destroying the Transform of \"{0}\" is not allowed; destroy the object instead",
                        t->GetName()));
  } else if (auto* c = dynamic_cast<Component*>(object)) {
    engine.DestroyComponent(*c);
  } else {
    object->MarkDestroyed();  // assets and other plain objects
  }
}

}  // namespace engine
