#include "engine/platform/Application.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/platform/DeviceProfile.h"
#include "engine/base/AsciiText.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"

namespace engine {

namespace {

struct AppState {
  RuntimePlatform platform = RuntimePlatform::Desktop;
  std::string dataPath = ".";
  std::string streamingAssetsPath = "./StreamingAssets";
  std::string persistentDataPath = "./data";
  int targetFrameRate = -1;
  bool quitRequested = false;
  int exitCode = 0;
  uint64_t nextListenerId = 1;
  std::vector<std::pair<uint64_t, Application::LowMemoryListener>> lowMemory;
};
AppState g_app;

struct ScreenState {
  int sleepTimeout = SleepTimeout::SystemSetting;
  bool portrait = true;
  bool portraitUpsideDown = true;
  bool landscapeLeft = true;
  bool landscapeRight = true;
  ScreenOrientation orientation = ScreenOrientation::AutoRotation;
  int width = 1280;
  int height = 720;
};
ScreenState g_screen;

}  // namespace

std::string UIConfig::defaultFont;

RuntimePlatform Application::platform() { return g_app.platform; }
void Application::SetPlatform(RuntimePlatform platform) { g_app.platform = platform; }
bool Application::isMobilePlatform() { return g_app.platform == RuntimePlatform::Android; }

const std::string& Application::dataPath() { return g_app.dataPath; }
const std::string& Application::streamingAssetsPath() { return g_app.streamingAssetsPath; }
const std::string& Application::persistentDataPath() { return g_app.persistentDataPath; }
void Application::SetDataPath(std::string path) { g_app.dataPath = std::move(path); }
void Application::SetStreamingAssetsPath(std::string path) { g_app.streamingAssetsPath = std::move(path); }
void Application::SetPersistentDataPath(std::string path) { g_app.persistentDataPath = std::move(path); }

std::string Application::version() { return Settings::GetString("appVersion", "1.0.0"); }
std::string Application::identifier() { return Settings::GetString("packageIdentifier", "com.gamehost.demo"); }

std::optional<NetworkReachability> Application::ReachabilityNamed(std::string_view type) {
  static constexpr std::pair<std::string_view, NetworkReachability> kNames[] = {
      {"none", NetworkReachability::NotReachable},
      {"mobile", NetworkReachability::ReachableViaCarrierDataNetwork},
      {"carrier", NetworkReachability::ReachableViaCarrierDataNetwork},
      {"wifi", NetworkReachability::ReachableViaLocalAreaNetwork},
      {"lan", NetworkReachability::ReachableViaLocalAreaNetwork},
  };
  const std::string lower = AsciiLower(type);
  for (const auto& [name, reachability] : kNames)
    if (lower == name) return reachability;
  return std::nullopt;
}

NetworkReachability Application::internetReachability() {
  return ReachabilityNamed(DeviceProfile::GetString("networkType", "wifi"))
      .value_or(NetworkReachability::ReachableViaLocalAreaNetwork);
}

int Application::targetFrameRate() { return g_app.targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { g_app.targetFrameRate = fps; }

void Application::Quit(int exitCode) {
  g_app.quitRequested = true;
  g_app.exitCode = exitCode;
}
bool Application::quitRequested() { return g_app.quitRequested; }
int Application::exitCode() { return g_app.exitCode; }

uint64_t Application::AddLowMemoryListener(LowMemoryListener listener) {
  g_app.lowMemory.emplace_back(g_app.nextListenerId, std::move(listener));
  return g_app.nextListenerId++;
}

void Application::RemoveLowMemoryListener(uint64_t id) {
  std::erase_if(g_app.lowMemory, [id](const auto& entry) { return entry.first == id; });
}

void Application::NotifyLowMemory() {
  auto listeners = g_app.lowMemory;  // a listener may unsubscribe
  for (auto& [id, fn] : listeners) {
    try {
      if (fn) fn();
    } catch (const std::exception& e) {
      Log::Error(Format("low-memory listener failed: {0}", e.what()));
    }
  }
}

void Application::Reset() { g_app = AppState{}; }

int Screen::sleepTimeout() { return g_screen.sleepTimeout; }
void Screen::SetSleepTimeout(int value) { g_screen.sleepTimeout = value; }
bool Screen::autorotateToPortrait() { return g_screen.portrait; }
void Screen::SetAutorotateToPortrait(bool value) { g_screen.portrait = value; }
bool Screen::autorotateToPortraitUpsideDown() { return g_screen.portraitUpsideDown; }
void Screen::SetAutorotateToPortraitUpsideDown(bool value) { g_screen.portraitUpsideDown = value; }
bool Screen::autorotateToLandscapeLeft() { return g_screen.landscapeLeft; }
void Screen::SetAutorotateToLandscapeLeft(bool value) { g_screen.landscapeLeft = value; }
bool Screen::autorotateToLandscapeRight() { return g_screen.landscapeRight; }
void Screen::SetAutorotateToLandscapeRight(bool value) { g_screen.landscapeRight = value; }
ScreenOrientation Screen::orientation() { return g_screen.orientation; }
void Screen::SetOrientation(ScreenOrientation value) { g_screen.orientation = value; }
int Screen::width() { return g_screen.width; }
int Screen::height() { return g_screen.height; }
void Screen::SetResolution(int width, int height) {
  g_screen.width = width;
  g_screen.height = height;
}
void Screen::Reset() { g_screen = ScreenState{}; }

}  // namespace engine
