#include "core/AppConst.h"

#include <algorithm>
#include <stdexcept>

#include "engine/base/Format.h"
#include "engine/base/Settings.h"
#include "engine/base/ProcessState.h"

namespace GameHost {

namespace {
constexpr const char* kInitialAppName = "demo";
// The default package-server root of a local test web server.
constexpr const char* kDefaultWebUrl = "http://127.0.0.1:8090/www/";

// The scripts' DES key is 38 printable ASCII characters; unset means no key. The
// message leaves the value out: it is a secret.
constexpr size_t kDesKeyLength = 38;
std::string CheckedDesKey(std::string key) {
  bool ascii = std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (!key.empty() && (key.size() != kDesKeyLength || !ascii))
    throw std::runtime_error(engine::Format("settings: \"luaDESKey\" must be {0} printable ASCII characters", kDesKeyLength));
  return key;
}

// The settings at their initial values; the process state holds them.
struct AppConstState {
  bool updateMode = false;
  bool luaByteMode = true;
  bool luaBundleMode = false;
  std::string appName = kInitialAppName;
  std::string luaTempDir = "LuaTemp/";
  std::string appPrefix = std::string(kInitialAppName) + "_";
  std::string webUrl = kDefaultWebUrl;
  std::string hotUpdateUrl;
  std::string userId;
  int socketPort = 0;
  std::string socketAddress;
  std::string version = "1.0.0";
  glm::vec2 designDPI{640.0f, 1136.0f};
  bool debugLog = true;
  bool fpsAndPing = true;
  std::string desKey;
};
AppConstState& State() { return engine::ProcessState::Get<AppConstState>(); }
std::string& DesKey() { return State().desKey; }
}  // namespace

bool& AppConst::UpdateMode = State().updateMode;
bool& AppConst::LuaByteMode = State().luaByteMode;
bool& AppConst::LuaBundleMode = State().luaBundleMode;
std::string& AppConst::AppName = State().appName;
std::string& AppConst::LuaTempDir = State().luaTempDir;
std::string& AppConst::AppPrefix = State().appPrefix;
std::string& AppConst::WebUrl = State().webUrl;
std::string& AppConst::HotUpdateUrl = State().hotUpdateUrl;
std::string& AppConst::UserId = State().userId;
int& AppConst::SocketPort = State().socketPort;
std::string& AppConst::SocketAddress = State().socketAddress;
std::string& AppConst::Version = State().version;
glm::vec2& AppConst::DesignDPI = State().designDPI;
bool& AppConst::bDebugLog = State().debugLog;
bool& AppConst::bFpsAndPing = State().fpsAndPing;

const std::string& AppConst::LuaDESKey() { return DesKey(); }

void AppConst::ApplyBuildSettings() {
  DesKey() = CheckedDesKey(engine::Settings::GetString("luaDESKey", ""));
  WebUrl = engine::Settings::GetString("webUrl", kDefaultWebUrl);
  // The game server the scripts connect to; unset keeps the initial "" and 0.
  SocketAddress = engine::Settings::GetString("socketAddress", "");
  SocketPort = static_cast<int>(engine::Settings::GetInt("socketPort"));
}

void AppConst::ResetForTests() {
  State() = AppConstState{};
  ApplyBuildSettings();
}

}  // namespace GameHost
