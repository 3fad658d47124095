#include "boot/GameManager.h"

#include "core/AppConst.h"
#include "core/EntryPoints.h"
#include "core/GameThreadQueue.h"
#include "boot/BootSteps.h"
#include "boot/Registration.h"
#include "engine/base/Log.h"
#include "engine/platform/Application.h"
#include "engine/platform/Java.h"
#include "hotupdate/HotUpdateManager.h"
#include "net/Network.h"
#include "net/NetworkBinding.h"
#include "profiler/Modules.h"
#include "resources/I18NManager.h"
#include "resources/UIPackageHelper.h"
#include "script/DebugConsole.h"
#include "script/LuaManager.h"
#include "sdk/InteractManager.h"

namespace GameHost {

void GameManager::Init() {
  MonoSingleton::Init();
  // The scripts' Main runs inside the Lua host step; it may destroy this manager, whose
  // destruction handler has then shut the queue and the network down: the runner stops.
  const bool started = RunBootSteps("game manager", this,
               {
                   {"screen and frame rate",
                    [] {
                      engine::UIConfig::defaultFont = "SourceHanSansCN_Medium SDF";
                      engine::Screen::SetSleepTimeout(engine::SleepTimeout::NeverSleep);
                      engine::Application::SetTargetFrameRate(AppConst::GameFrameRate);
                    }},
                   // Every UI package but these two comes back with the string table of the current language.
                   {"UI packages",
                    [] {
                      UIPackageHelper::ChangePackages(LanguageName(I18NManager::Instance()->CurLanguage()),
                                                      {"Map", "HotUpdate"});
                    }},
                   CreateManager<LuaManager>("Lua host", &RegisterHostClasses),
                   {"game-thread queue", &GameThreadQueue::Init},
                   {"network", [] { Network::Init(NetworkScriptLookup(LuaManager::Instance()->GetLuaState())); }},
                   CreateManager<InteractManager>("device bridge", &HotUpdateManager::UpdateRunning),
                   {"low-memory subscription",
                    [this] {
                      lowMemoryListener_ = engine::Application::AddLowMemoryListener([this] { OnLowMemory(); });
                    }},
               });
  // The debug console is no boot step of the game: it exists only where it is switched on.
  if (started && DebugConsole::Enabled()) DebugConsole::Instance();
  // The custom profiler counters' modules, only when they sample (the setting profilerModules).
  if (started && Profiling::Modules::Enabled()) Profiling::Modules::Startup();
}

void GameManager::Update() { GameThreadQueue::Update(); }

void GameManager::OnApplicationFocus(bool focus) {
  // A script error ends the handler before the rotation policy (the engine logs it).
  CallEntryPoint("GameLogic.OnApplicationFocus", focus);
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

// The Android system setting "accelerometer_rotation", read through the Java interop.
// Any failure (no activity on the desktop, a missing setting) means off; nothing is logged.
// The class handles release themselves on every path.
bool GameManager::DeviceAutoRotationIsOn() {
  using namespace engine::java;
  try {
    AndroidJavaClass player(kPlayerClass);
    auto activity = player.GetStatic<AndroidJavaObject>("currentActivity");
    auto resolver = activity.Call<AndroidJavaObject>("getContentResolver");
    AndroidJavaClass settings(kSettingsSystemClass);
    return settings.CallStatic<int>("getInt", resolver, "accelerometer_rotation") == 1;
  } catch (const std::exception&) {
    return false;
  }
}

void GameManager::OnDestroy() {
  GameThreadQueue::Shutdown();
  Network::Shutdown();
  if (lowMemoryListener_) engine::Application::RemoveLowMemoryListener(lowMemoryListener_);
  lowMemoryListener_ = 0;
  if (InteractManager::HasInstance()) InteractManager::Instance()->Destroy();
  if (LuaManager::HasInstance()) LuaManager::Instance()->Close();
  engine::Log::Info("~GameManager was destroyed");
}

}  // namespace GameHost
