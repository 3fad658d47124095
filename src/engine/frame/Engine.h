#pragma once
// The headless engine: one per process, driven on the game thread (the main thread).
// Each frame runs, in this order:
//   1. time advance; the frame-begin hooks (input and event injection); the queued
//      send-message deliveries
//   2. Start of components added since the last frame, then Update of every enabled one
//   3. frame tasks, in the order they were started
//   4. LateUpdate, then the late-frame hooks (UI events, tweens)
//   5. key edges cleared; release of objects destroyed during the frame
// RunFrames steps frames on a fake clock with no sleeping; Run paces itself to the
// target frame rate until Quit.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/frame/FrameTask.h"

namespace engine {

class Component;
class GameObject;
class Object;
struct TaskState;

class Engine {
 public:
  static Engine& Instance();
  // Destroys every object (with their callbacks) and returns the engine, time, input,
  // application facts, screen settings and hooks to their start state (tests).
  static void Reset();

  // Runs up to `n` frames with the fake delta time; stops early after Quit. Returns
  // the number of frames run.
  int RunFrames(int n = 1);
  // Fixed frame time of RunFrames; 0 (default) means 1 / effective target frame rate.
  void SetFakeDeltaTime(double seconds) { fakeDelta_ = seconds; }
  // Runs frames paced to the target frame rate until Quit (or `maxFrames` frames when
  // positive); returns the exit code. Objects stay alive: the caller ends the session
  // with DestroyAll (OnDestroy handlers) before the process exits.
  int Run(int maxFrames = 0);
  void Quit(int exitCode);
  bool quitRequested() const { return quitRequested_; }
  int exitCode() const { return exitCode_; }
  // Destroys every scene object, with OnDisable/OnDestroy, and releases them.
  void DestroyAll();

  using HookId = uint64_t;
  using Hook = std::function<void()>;
  // Runs at the start of each frame, before the send-message deliveries.
  HookId AddFrameBeginHook(Hook hook);
  // Runs after LateUpdate.
  HookId AddLateFrameHook(Hook hook);
  void RemoveHook(HookId id);

  // Application notifications, delivered at once to every component that is enabled
  // and active, in object creation order.
  void SendApplicationFocus(bool focus);
  void SendApplicationPause(bool pause);

  // Frames per second that Run paces to: the application's target frame rate, or 60
  // when that is not positive.
  int EffectiveFrameRate() const;

 private:
  friend class GameObject;
  friend class Component;
  friend class Transform;
  friend class SceneManager;
  friend void Destroy(Object* object);
  friend std::vector<std::shared_ptr<GameObject>> AllGameObjects(bool includeInactive);

  Engine() = default;
  void RunFrame(double unscaledDelta);
  void StartPending();
  template <class F>
  void ForEachComponent(F&& f);
  void RunTasks();
  void ReleaseDestroyed();
  void RunHooks(std::vector<std::pair<HookId, Hook>>& hooks);

  // Scene graph bookkeeping.
  void Register(const std::shared_ptr<GameObject>& go);
  // Brings a component's Awake/OnEnable/OnDisable state in line with its flags.
  void SyncComponent(Component& c);
  void SyncTree(GameObject& go);
  void DestroyObject(GameObject& go);
  void DestroyComponent(Component& c);
  void LoadEmptyScene(const std::string& name);
  TaskId ScheduleTask(Component& owner, std::shared_ptr<TaskState> task);

  std::vector<std::shared_ptr<GameObject>> objects_;  // creation order
  std::vector<std::weak_ptr<Component>> pendingStart_;
  std::vector<std::weak_ptr<TaskState>> tasks_;  // start order
  std::vector<std::pair<HookId, Hook>> beginHooks_;
  std::vector<std::pair<HookId, Hook>> lateHooks_;
  std::string sceneName_ = "Main";
  HookId nextHookId_ = 1;
  TaskId nextTaskId_ = 1;
  bool releaseNeeded_ = false;
  bool quitRequested_ = false;
  int exitCode_ = 0;
  double fakeDelta_ = 0;
};

}  // namespace engine
