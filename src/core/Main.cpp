#include "core/Main.h"

#include "core/AppConst.h"
#include "core/GameManager.h"
#include "resources/I18NManager.h"
#include "engine/platform/Application.h"
#include "engine/platform/CrashReporter.h"
#include "engine/base/Settings.h"

namespace GameHost {

void Main::Awake() { I18NManager::Instance()->Startup(); }

void Main::Start() {
  // The hot update driver and the SDK facade join here.
  engine::CrashReporter::SetDebugMode(false);
  engine::CrashReporter::Init(engine::Settings::GetString("crashReportAppId", ""));
  engine::CrashReporter::EnableExceptionHandler();
  // Until the update flow exists, its finishing step runs at once: the content version
  // is the installed application's own, the gate is open, and the game starts.
  AppConst::Version = engine::Application::version();
  GameManager::Instance()->Startup();
}

}  // namespace GameHost
