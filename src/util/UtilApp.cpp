// Application-level operations: quality, clipboard, quitting and restarting.
#include "engine/platform/Application.h"
#include "engine/platform/Java.h"
#include "engine/base/Log.h"
#include "engine/platform/ProcessControl.h"
#include "engine/scene/QualitySettings.h"
#include "util/Util.h"

namespace GameHost {

void Util::SetQualityLevel(int32_t index) {
  engine::QualitySettings::SetQualityLevel(index, true);
  // Assigned on every call, so leaving level 2 also switches the fog off again.
  engine::RenderSettings::fog = index == 2;
}

void Util::SetClipBoardString(std::string_view /*text*/) {}

void Util::QuitGame() { engine::Application::Quit(0); }

void Util::ResartApp() {
  // Off Android this returns before any Java class is touched.
  if (engine::Application::platform() != engine::RuntimePlatform::Android) return;
  engine::Log::Info(" ResartApp");
  engine::ProcessControl::InstallJavaClasses();
  using namespace engine::java;
  // The class handle is released when it goes out of scope, on every exit.
  AndroidJavaClass player(kPlayerClass);
  auto activity = player.GetStatic<AndroidJavaObject>("currentActivity");
  auto packageManager = activity.Call<AndroidJavaObject>("getPackageManager");
  auto intent = packageManager.Call<AndroidJavaObject>("getLaunchIntentForPackage", engine::Application::identifier());
  // The two flags are combined because setFlags replaces the intent's flags instead of adding to
  // them.
  intent.Call("setFlags", engine::ProcessControl::kFlagActivityNewTask | engine::ProcessControl::kFlagActivityClearTask);
  // The new launch has to be requested before finish and the kill, since nothing after the kill
  // can be counted on to run.
  activity.Call("startActivity", intent);
  activity.Call("finish");
  AndroidJavaClass process("android.os.Process");
  // The process looks up its own id and kills itself, so this pair must stay last.
  int pid = process.CallStatic<int>("myPid");
  process.CallStatic("killProcess", pid);
}

}  // namespace GameHost
