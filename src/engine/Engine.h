#pragma once
// The headless engine's frame loop: one per process, driven on the game thread (the
// main thread). The scene graph (scene/SceneGraph.h) keeps the objects and tasks it runs.
// Each frame runs, in this order:
//   1. time advance; the frame-begin hooks (input and event injection); the queued
//      send-message deliveries
//   2. Start of components added since the last frame; the physics world's fixed steps
//      due by the scaled frame time (engine/physics/PhysicsWorld.h), with the triggers'
//      reports; then Update of every enabled component
//   3. frame tasks, in the order they were started
//   4. LateUpdate, then the late-frame hooks (UI events), then the tweens (tween/), then
//      the renderer (render/FrameRenderer.h) records the cameras' draws
//   5. key edges cleared; release of objects destroyed during the frame; the frame's
//      statistics closed (engine/profiling/Statistics.h)
// RunFrames steps frames on a fake clock with no sleeping; Run paces itself to the
// target frame rate until Quit.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Engine {
 public:
  static Engine& Instance();
  // Destroys every object (with their callbacks), clears the engine's hooks and returns
  // every piece of process state (engine/base/ProcessState.h) to fresh (tests).
  static void Reset();

  // Runs up to `n` frames with the fake delta time; stops early after Quit. Returns
  // the number of frames run.
  int RunFrames(int n = 1);
  // Fixed frame time of RunFrames; 0 (default) means 1 / effective target frame rate.
  void SetFakeDeltaTime(double seconds) { fakeDelta_ = seconds; }
  // Run advances time by 1 / the target frame rate every frame, whatever the wall clock
  // did (still paced): a replay of the same input gives the same frames on every run.
  void SetFixedFrameTime(bool fixed) { fixedFrameTime_ = fixed; }
  // Runs frames paced to the target frame rate until Quit (or `maxFrames` frames when
  // positive); returns the exit code. Objects stay alive: the caller ends the session
  // with DestroyAll (OnDestroy handlers) before the process exits.
  int Run(int maxFrames = 0);
  void Quit(int exitCode);
  // The request lives with the application facts (Application::Quit), cleared by Reset.
  bool quitRequested() const;
  int exitCode() const;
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

  // Told after each frame of Run when it started and how long its work took (the
  // pacing sleep excluded): frame-time reports. Empty: none.
  using FrameObserver = std::function<void(std::chrono::steady_clock::time_point start,
                                           std::chrono::steady_clock::duration work)>;
  void SetFrameObserver(FrameObserver observer) { frameObserver_ = std::move(observer); }

 private:
  Engine();
  void RunFrame(double unscaledDelta);
  void RunHooks(std::vector<std::pair<HookId, Hook>>& hooks);

  std::vector<std::pair<HookId, Hook>> beginHooks_;
  std::vector<std::pair<HookId, Hook>> lateHooks_;
  HookId nextHookId_ = 1;
  FrameObserver frameObserver_;
  bool fixedFrameTime_ = false;
  double fakeDelta_ = 0;
};

}  // namespace engine
