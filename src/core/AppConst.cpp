#include "core/AppConst.h"

#include <algorithm>
#include <stdexcept>

#include "engine/base/Format.h"
#include "engine/base/Settings.h"

namespace GameHost {

namespace {
constexpr const char* kInitialAppName = "demo";
// The default package-server root of a local test web server.
constexpr const char* kDefaultWebUrl = "http://127.0.0.1:8090/www/";

std::string& DesKey() {
  static std::string key;
  return key;
}

// The scripts' DES key is 38 printable ASCII characters; unset means no key. The
// message leaves the value out: it is a secret.
constexpr size_t kDesKeyLength = 38;
std::string CheckedDesKey(std::string key) {
  bool ascii = std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (!key.empty() && (key.size() != kDesKeyLength || !ascii))
    throw std::runtime_error(engine::Format("settings: \"luaDESKey\" must be {0} printable ASCII characters", kDesKeyLength));
  return key;
}
}  // namespace

bool AppConst::UpdateMode = false;
bool AppConst::LuaByteMode = true;
bool AppConst::LuaBundleMode = false;
std::string AppConst::AppName = kInitialAppName;
std::string AppConst::LuaTempDir = "LuaTemp/";
std::string AppConst::AppPrefix = std::string(kInitialAppName) + "_";
std::string AppConst::WebUrl = kDefaultWebUrl;
std::string AppConst::HotUpdateUrl;
std::string AppConst::UserId;
int AppConst::SocketPort = 0;
std::string AppConst::SocketAddress;
std::string AppConst::Version = "1.0.0";
glm::vec2 AppConst::DesignDPI{640.0f, 1136.0f};
bool AppConst::bDebugLog = true;
bool AppConst::bFpsAndPing = true;

const std::string& AppConst::LuaDESKey() { return DesKey(); }

void AppConst::ApplyBuildSettings() {
  DesKey() = CheckedDesKey(engine::Settings::GetString("luaDESKey", ""));
  WebUrl = engine::Settings::GetString("webUrl", kDefaultWebUrl);
  // The game server the scripts connect to; unset keeps the initial "" and 0.
  SocketAddress = engine::Settings::GetString("socketAddress", "");
  SocketPort = static_cast<int>(engine::Settings::GetInt("socketPort"));
}

void AppConst::ResetForTests() {
  UpdateMode = false;
  LuaByteMode = true;
  LuaBundleMode = false;
  AppName = kInitialAppName;
  LuaTempDir = "LuaTemp/";
  AppPrefix = std::string(kInitialAppName) + "_";
  HotUpdateUrl.clear();
  UserId.clear();
  SocketPort = 0;
  SocketAddress.clear();
  Version = "1.0.0";
  DesignDPI = {640.0f, 1136.0f};
  bDebugLog = true;
  bFpsAndPing = true;
  ApplyBuildSettings();
}

}  // namespace GameHost
