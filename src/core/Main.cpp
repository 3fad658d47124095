#include "core/Main.h"

#include "core/AppConst.h"
#include "core/GameManager.h"
#include "engine/platform/Application.h"
#include "engine/platform/CrashReporter.h"
#include "engine/base/Settings.h"
#include "sdk/SDKManager.h"

namespace GameHost {

void Main::Awake() {
  // The localisation manager joins here.
}

void Main::Start() {
  // The hot update driver joins here, before the SDK facade.
  SDKManager::Instance()->Startup();
  engine::CrashReporter::SetDebugMode(false);
  engine::CrashReporter::Init(engine::Settings::GetString("crashReportAppId", ""));
  engine::CrashReporter::EnableExceptionHandler();
  // Until the update flow exists, its finishing step runs at once: the content version
  // is the installed application's own, the gate is open, and the game starts.
  AppConst::Version = engine::Application::version();
  GameManager::Instance()->Startup();
}

}  // namespace GameHost
