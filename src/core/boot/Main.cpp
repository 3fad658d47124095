#include "core/boot/Main.h"

#include "core/AppConst.h"
#include "core/boot/GameManager.h"
#include "core/boot/Registration.h"
#include "hotupdate/HotUpdateManager.h"
#include "script/LuaManager.h"
#include "sdk/InteractManager.h"
#include "resources/I18NManager.h"
#include "engine/platform/Application.h"
#include "engine/platform/CrashReporter.h"
#include "engine/base/Settings.h"
#include "sdk/SDKManager.h"

namespace GameHost {

void Main::Awake() {
  // What the lower layers need from the ones above them, handed down once.
  LuaManager::SetClassRegistrar(&RegisterHostClasses);
  InteractManager::SetUpdateRunning(
      [] { return HotUpdateManager::HasInstance() && !HotUpdateManager::Instance()->updateFinished; });
  HotUpdateManager::SetGameStarter([] { GameManager::Instance()->Startup(); });
  I18NManager::Instance()->Startup();
}

void Main::Start() {
  // The update flow; its finishing step starts the game manager.
  HotUpdateManager::Instance()->Begin();
  SDKManager::Instance()->Startup();
  engine::CrashReporter::SetDebugMode(false);
  engine::CrashReporter::Init(engine::Settings::GetString("crashReportAppId", ""));
  engine::CrashReporter::EnableExceptionHandler();
}

}  // namespace GameHost
