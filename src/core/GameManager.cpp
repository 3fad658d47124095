/*
 * Ties the script host, the game-thread queue and the engine's events to the lifetime of one
 * manager. Init sets them up, Update and the event handlers pass work on while it lives, and
 * OnDestroy takes them down.
 */
#include "core/GameManager.h"

#include "core/AppConst.h"
#include "core/GameThreadQueue.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "script/EntryPoints.h"
#include "script/LuaManager.h"

namespace GameHost {

void GameManager::Init() {
  MonoSingleton::Init();
  engine::UIConfig::defaultFont = "SourceHanSansCN_Medium SDF";
  engine::Screen::SetSleepTimeout(engine::SleepTimeout::NeverSleep);
  engine::Application::SetTargetFrameRate(AppConst::GameFrameRate);
  // The UI language packages join here when the localisation manager exists.
  if (auto failed = LuaManager::Instance()->TakeStartError()) std::rethrow_exception(failed);
  // Reached only when the Lua host reported no start error. With no queue in place, Dispatch
  // discards its task.
  GameThreadQueue::Init();
  // The callback captures this, so the handle is kept for OnDestroy to remove it.
  lowMemoryListener_ = engine::Application::AddLowMemoryListener([this] { OnLowMemory(); });
}

void GameManager::Update() { GameThreadQueue::Update(); }

void GameManager::OnApplicationFocus(bool focus) {
  // A script error ends the handler before the rotation policy (the engine logs it).
  CallEntryPoint("GameLogic.OnApplicationFocus", focus);
  // A missing script function makes CallEntryPoint return false without throwing, so this still
  // runs.
  if (focus) ToggleAutoRotation();
}

void GameManager::OnLowMemory() { CallEntryPoint("GameLogic.OnLowMemory"); }

void GameManager::ToggleAutoRotation() {
  const bool on = DeviceAutoRotationIsOn();
  engine::Screen::SetAutorotateToPortrait(on);
  engine::Screen::SetAutorotateToPortraitUpsideDown(on);
  engine::Screen::SetAutorotateToLandscapeLeft(false);
  engine::Screen::SetAutorotateToLandscapeRight(false);
  engine::Screen::SetOrientation(engine::ScreenOrientation::AutoRotation);
}

bool GameManager::DeviceAutoRotationIsOn() {
  return false;
}

void GameManager::OnDestroy() {
  // Tasks still waiting are dropped, not run, and later Dispatch calls find no list.
  GameThreadQueue::Shutdown();
  // Zero means Init never got as far as subscribing, for instance after a rethrown start error.
  if (lowMemoryListener_) engine::Application::RemoveLowMemoryListener(lowMemoryListener_);
  lowMemoryListener_ = 0;
  if (LuaManager::HasInstance()) LuaManager::Instance()->Close();
  engine::Log::Info("~GameManager was destroyed");
}

}  // namespace GameHost
