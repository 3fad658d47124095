/*
 * Reads device facts through a Java object that Init creates on mobile platforms, and falls back
 * to fixed values while that object is null. Network-change messages take a separate path: they
 * are parsed here, the type is kept for GetNetWorkType and the code goes to the scripts.
 */
#include "sdk/InteractManager.h"

#include <charconv>
#include <stdexcept>

#include "engine/base/Log.h"
#include "engine/platform/Application.h"
#include "engine/platform/DeviceInfo.h"
#include "core/EntryPoints.h"

namespace GameHost {

void InteractManager::Init() {
  // Registered before the platform check, so network messages are also handled where no Java
  // object is made.
  RegisterMessageHandler("NetConnectStateCallBack", [this](const std::string& msg) { NetConnectStateCallBack(msg); });
  if (!engine::Application::isMobilePlatform()) return;
  MonoSingleton::Init();
  using namespace engine::java;
  engine::DeviceInfo::InstallJavaClass();
  AndroidJavaClass player(kPlayerClass);
  player.GetStatic<AndroidJavaObject>("currentActivity");  // taken as the Java side expects; not used
  javaObject = AndroidJavaObject::New(engine::kDeviceInfoClass);
}

int InteractManager::GetWifiSrength() { return javaObject.isNull() ? 0 : javaObject.Call<int>("GetWifiSrength"); }

int InteractManager::GetBatteryLevelRatio() {
  return javaObject.isNull() ? 0 : javaObject.Call<int>("GetBatteryLevelRatio");
}

int64_t InteractManager::GetFreeDiskSpace() {
  // Without Java the largest value is reported, so a check for enough free space passes.
  return javaObject.isNull() ? kNoJavaFreeDiskSpace : javaObject.Call<int64_t>("GetFreeDiskSpace");
}

void InteractManager::Destroy() {
  if (!javaObject.isNull()) javaObject.Call("Destroy");
}

void InteractManager::NetConnectStateCallBack(const std::string& msg) {
  if (updateRunning_ && updateRunning_()) return;
  engine::Log::Warning(engine::Log::Excerpt(msg));
  size_t semicolon = msg.find(';');
  // With no ";" the position is npos and the whole message becomes the type before the exception
  // below.
  networkType = msg.substr(0, semicolon);
  if (semicolon == std::string::npos)
    throw std::runtime_error("network-change message \"" + engine::Log::Excerpt(msg) + "\" has no \";\"");
  std::string_view code(msg);
  code = code.substr(semicolon + 1);
  code = code.substr(0, code.find(';'));
  int value = 0;
  auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
  // For "wifi;2;x" the type is "wifi" and the code 2; anything after a second ";" is ignored.
  // "wifi;" and "wifi;2a" are rejected, since the whole piece must be a number.
  if (code.empty() || ec != std::errc() || end != code.data() + code.size())
    throw std::runtime_error("network-change message \"" + engine::Log::Excerpt(msg) + "\" has no integer after \";\"");
  CallEntryPoint("GameLogic.InteractCallBack", value);
}

}  // namespace GameHost
