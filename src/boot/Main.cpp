/*
 * Turns the boot component's two callbacks into named step lists for RunBootSteps, with the last
 * leg left to a callback. Start hands StartGame to the update driver as a plain function, so the
 * game manager is created whenever that driver calls back.
 */
#include "boot/Main.h"

#include "core/AppConst.h"
#include "boot/BootSteps.h"
#include "boot/GameManager.h"
#include "engine/base/Settings.h"
#include "engine/platform/Application.h"
#include "engine/platform/CrashReporter.h"
#include "hotupdate/HotUpdateManager.h"
#include "presentation/CameraRotateAround.h"
#include "presentation/EffectsBinding.h"
#include "resources/I18NManager.h"
#include "sdk/SDKManager.h"

namespace GameHost {

namespace {
void StartCrashReporter() {
  engine::CrashReporter::SetDebugMode(false);
  engine::CrashReporter::Init(engine::Settings::GetString("crashReportAppId", ""));
  engine::CrashReporter::EnableExceptionHandler();
}
}  // namespace

void Main::Awake() {
  RegisterCameraComponents();  // before any scene or object template is read
  RegisterEffectComponents();
  RunBootSteps("Main.Awake", this, {CreateManager<I18NManager>("localisation manager")});
}

void Main::Start() {
  // The first entry must stay ahead of the last, whose lambda uses HotUpdateManager::Instance().
  RunBootSteps("Main.Start", this,
               {
                   CreateManager<HotUpdateManager>("hot update driver"),
                   CreateManager<SDKManager>("SDK facade"),
                   {"crash reporter", &StartCrashReporter},
                   // Its finishing step starts the game (StartGame).
                   {"content update", [] { HotUpdateManager::Instance()->Begin(&Main::StartGame); }},
               });
}

// Static and run with a null owner, so the callback carries no pointer to the Main component.
void Main::StartGame() { RunBootSteps("game", nullptr, {CreateManager<GameManager>("game manager")}); }

}  // namespace GameHost
