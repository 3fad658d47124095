#include "core/Main.h"

#include "core/AppConst.h"
#include "core/GameManager.h"
#include "engine/Application.h"

namespace GameHost {

void Main::Awake() {
  // The localisation manager joins here.
}

void Main::Start() {
  // The hot update driver and the SDK facade join here, then the crash-report client.
  // Until the update flow exists, its finishing step runs at once: the content version
  // is the installed application's own, the gate is open, and the game starts.
  AppConst::Version = engine::Application::version();
  GameManager::Instance()->Startup();
}

}  // namespace GameHost
