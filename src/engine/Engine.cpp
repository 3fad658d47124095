/*
 * Turns a time step into one ordered pass over the scene, physics, tweens, renderer and
 * statistics, with hooks at both ends of the scene work. RunFrames and Run differ only in where
 * the step comes from and whether they sleep; both hand it to RunFrame. The quit request lives in
 * Application and is read between frames, so a frame that asks to quit still runs to its end.
 */
#include "engine/Engine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/EngineStatistics.h"
#include "engine/base/Format.h"
#include "engine/base/ProcessState.h"
#include "engine/scene/SceneGraph.h"
#include "engine/base/Log.h"
#include "engine/frame/Time.h"
#include "engine/platform/Application.h"
#include "engine/assets/AssetBundle.h"
#include "engine/frame/Input.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/platform/Java.h"
#include "engine/platform/JavaMessages.h"
#include "engine/platform/UiThread.h"
#include "engine/profiling/Statistics.h"
#include "engine/render/FrameRenderer.h"
#include "engine/render/RenderAssets.h"
#include "engine/scene/SendMessage.h"
#include "engine/tween/TweenManager.h"

namespace engine {

namespace {

// Frame times above this are clamped (a stall must not make time jump far ahead).
constexpr double kMaximumDeltaTime = 1.0 / 3.0;
constexpr int kDefaultFrameRate = 60;

}  // namespace

// Runs once, inside the first Instance() call, so the physics components, the asset readers and
// the Java message sink are in place before a caller can step a frame.
Engine::Engine() {
  RegisterPhysicsComponents();
  render::RegisterRenderAssetReaders();
  // The Java side reaches scene objects through the send-message facility.
  java::SetMessageSink([](std::string target, std::string method, std::string arg) {
    SendMessage(std::move(target), std::move(method), std::move(arg));
  });
}

Engine& Engine::Instance() {
  static Engine engine;
  return engine;
}

void Engine::Reset() {
  Engine& e = Instance();
  java::UiThread::Stop();  // its work reads the state reset below
  // Objects go first: their OnDestroy handlers may still reach the other pieces.
  SceneGraph::Instance().Reset();
  // nextHookId_ is left counting, so an id kept from before the reset cannot remove a hook added
  // after it.
  e.beginHooks_.clear();
  e.lateHooks_.clear();
  e.fakeDelta_ = 0;
  e.fixedFrameTime_ = false;
  e.frameObserver_ = nullptr;
  ProcessState::Reset();
}

// --- frame loop -------------------------------------------------------------------

int Engine::RunFrames(int n) {
  int ran = 0;
  // Quit is tested before each frame: a request made during the second of five frames returns 2,
  // and one already pending returns 0.
  for (; ran < n && !quitRequested(); ++ran) {
    // The rate is read again for each frame, so a changed target takes effect at the next one.
    // With no fake delta and a target of 30 the step is 1/30 s; unlike Run, nothing clamps it
    // here.
    double dt = fakeDelta_ > 0 ? fakeDelta_ : 1.0 / EffectiveFrameRate();
    RunFrame(dt);
  }
  return ran;
}

int Engine::Run(int maxFrames) {
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  int frames = 0;
  while (!quitRequested()) {
    auto frameStart = Clock::now();
    // The first frame has no earlier start to measure from, so it takes the nominal period, as
    // every frame does in fixed mode.
    double dt = frames == 0 || fixedFrameTime_ ? 1.0 / EffectiveFrameRate()
                            : std::chrono::duration<double>(frameStart - last).count();
    // Measured from start to start, so the next delta covers this frame's work and its sleep.
    last = frameStart;
    // After a 2 s stall the game advances by 1/3 s only. The clamp also holds in fixed mode: a
    // target of 2 frames per second gives 1/3, not 1/2.
    RunFrame(std::min(dt, kMaximumDeltaTime));
    if (frameObserver_) frameObserver_(frameStart, Clock::now() - frameStart);
    ++frames;
    // Leaves before the pacing sleep, so the last frame returns without waiting.
    if (maxFrames > 0 && frames >= maxFrames) break;
    auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / EffectiveFrameRate()));
    // The deadline counts from this frame's start: at 60 frames per second, 5 ms of work leaves
    // about 11.7 ms to sleep. A frame that overran does not wait, and the lost time is not made up
    // by later frames.
    std::this_thread::sleep_until(frameStart + period);
  }
  return exitCode();
}

void Engine::Quit(int exitCode) { Application::Quit(exitCode); }
bool Engine::quitRequested() const { return Application::quitRequested(); }
int Engine::exitCode() const { return Application::exitCode(); }

int Engine::EffectiveFrameRate() const {
  int rate = Application::targetFrameRate();
  return rate > 0 ? rate : kDefaultFrameRate;
}

void Engine::RunFrame(double unscaledDelta) {
  Time::Advance(unscaledDelta);
  RunHooks(beginHooks_);
  // Comes before the delivery below, so due Java messages can reach their objects in this same
  // frame.
  java::HandOverDueMessages();
  DeliverPendingMessages();
  SceneGraph& graph = SceneGraph::Instance();
  graph.StartPending();
  PhysicsWorld::Instance().Advance(Time::deltaTime());
  graph.UpdateAll();
  graph.RunTasks();
  graph.LateUpdateAll();
  RunHooks(lateHooks_);
  tween::TweenManager::Instance().Update(Time::deltaTime());
  render::RenderFrame();
  Input::EndFrame();
  graph.ReleaseDestroyed();
  // Must precede EndFrame so the sources exist when the first frame is closed; asking every frame
  // also restores them after Reset.
  InstallEngineStatistics();
  profiling::Statistics::EndFrame();
}

// --- hooks and notifications --------------------------------------------------------

Engine::HookId Engine::AddFrameBeginHook(Hook hook) {
  // Both lists draw ids from one counter, which is why RemoveHook can search both without knowing
  // the kind.
  beginHooks_.emplace_back(nextHookId_, std::move(hook));
  return nextHookId_++;
}

Engine::HookId Engine::AddLateFrameHook(Hook hook) {
  lateHooks_.emplace_back(nextHookId_, std::move(hook));
  return nextHookId_++;
}

void Engine::RemoveHook(HookId id) {
  auto match = [id](const std::pair<HookId, Hook>& h) { return h.first == id; };
  std::erase_if(beginHooks_, match);
  std::erase_if(lateHooks_, match);
}

void Engine::RunHooks(std::vector<std::pair<HookId, Hook>>& hooks) {
  // A hook added during the pass therefore first runs in the next one, and a hook removed during
  // the pass still runs in this one.
  auto copy = hooks;  // a hook may add or remove hooks
  for (auto& [id, hook] : copy) {
    try {
      hook();
    } catch (const std::exception& e) {
      Log::Error(Format("frame hook {0} failed: {1}", id, e.what()));
    }
  }
}

void Engine::DestroyAll() { SceneGraph::Instance().DestroyAll(); }

void Engine::SendApplicationFocus(bool focus) {
  SceneGraph::Instance().ForEachComponent([focus](Component& c) {
    if (c.isActiveAndEnabled()) SceneGraph::Invoke(c, "OnApplicationFocus", [&] { c.OnApplicationFocus(focus); });
  });
}

void Engine::SendApplicationPause(bool pause) {
  SceneGraph::Instance().ForEachComponent([pause](Component& c) {
    if (c.isActiveAndEnabled()) SceneGraph::Invoke(c, "OnApplicationPause", [&] { c.OnApplicationPause(pause); });
  });
}

}  // namespace engine
