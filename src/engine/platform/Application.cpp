/*
 * Holds the application and screen settings in plain structs kept by ProcessState, which the
 * static getters and setters read and write directly. Version, identifier and network type are not
 * stored here but looked up in Settings or DeviceProfile at each call. Quit only leaves a request
 * for the frame loop to read, and low-memory listeners are kept in a list that NotifyLowMemory
 * walks. Nothing here takes a lock, so callers must stay on one thread.
 */
#include "engine/platform/Application.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/platform/DeviceProfile.h"
#include "engine/base/AsciiText.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/base/ProcessState.h"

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
  // Ids start at 1, so a caller can use 0 to mean that it has no subscription.
  uint64_t nextListenerId = 1;
  std::vector<std::pair<uint64_t, Application::LowMemoryListener>> lowMemory;
};
AppState& TheApp() { return ProcessState::Get<AppState>(); }

// The four autorotation flags and the orientation are independent: setting one leaves the others
// alone, and nothing here derives the orientation from the flags or the size.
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
ScreenState& TheScreen() { return ProcessState::Get<ScreenState>(); }

}  // namespace

namespace {
struct UIConfigState {
  std::string defaultFont;
};
}  // namespace
// The reference is bound once, during static initialization, so it relies on ProcessState keeping
// this object at the same address for the life of the process.
std::string& UIConfig::defaultFont = ProcessState::Get<UIConfigState>().defaultFont;

RuntimePlatform Application::platform() { return TheApp().platform; }
void Application::SetPlatform(RuntimePlatform platform) { TheApp().platform = platform; }
bool Application::isMobilePlatform() { return TheApp().platform == RuntimePlatform::Android; }

// The path getters return references to the stored strings, so a reference that is held shows the
// new text after the matching setter runs. Copy the string to keep the old value.
const std::string& Application::dataPath() { return TheApp().dataPath; }
const std::string& Application::streamingAssetsPath() { return TheApp().streamingAssetsPath; }
const std::string& Application::persistentDataPath() { return TheApp().persistentDataPath; }
void Application::SetDataPath(std::string path) { TheApp().dataPath = std::move(path); }
void Application::SetStreamingAssetsPath(std::string path) { TheApp().streamingAssetsPath = std::move(path); }
void Application::SetPersistentDataPath(std::string path) { TheApp().persistentDataPath = std::move(path); }

std::string Application::version() { return Settings::GetString("appVersion", "1.0.0"); }
std::string Application::identifier() { return Settings::GetString("packageIdentifier", "com.gamehost.demo"); }

std::optional<NetworkReachability> Application::ReachabilityNamed(std::string_view type) {
  // Two names may share one value, so a reachability cannot be turned back into the exact text it
  // came from.
  static constexpr std::pair<std::string_view, NetworkReachability> kNames[] = {
      {"none", NetworkReachability::NotReachable},
      {"mobile", NetworkReachability::ReachableViaCarrierDataNetwork},
      {"carrier", NetworkReachability::ReachableViaCarrierDataNetwork},
      {"wifi", NetworkReachability::ReachableViaLocalAreaNetwork},
      {"lan", NetworkReachability::ReachableViaLocalAreaNetwork},
  };
  // "WiFi" is lowered to "wifi" and matches. The whole text must be equal, so "wifi " with a
  // trailing space names nothing.
  const std::string lower = AsciiLower(type);
  for (const auto& [name, reachability] : kNames)
    if (lower == name) return reachability;
  return std::nullopt;
}

NetworkReachability Application::internetReachability() {
  // There are two fallbacks: an absent key reads as "wifi", and a text that names nothing, such as
  // "5g", gives nullopt and then the local network value. Only an explicit "none" reports no
  // network.
  return ReachabilityNamed(DeviceProfile::GetString("networkType", "wifi"))
      .value_or(NetworkReachability::ReachableViaLocalAreaNetwork);
}

int Application::targetFrameRate() { return TheApp().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { TheApp().targetFrameRate = fps; }

// Returns to the caller, which goes on running. The last call wins: Quit(3) followed by Quit(0)
// leaves exit code 0.
void Application::Quit(int exitCode) {
  TheApp().quitRequested = true;
  TheApp().exitCode = exitCode;
}
bool Application::quitRequested() { return TheApp().quitRequested; }
int Application::exitCode() { return TheApp().exitCode; }

uint64_t Application::AddLowMemoryListener(LowMemoryListener listener) {
  // The entry takes the current id and the return statement then advances it, so the first
  // listener gets 1 and the next 2. Removing a listener does not free its id for reuse. Appending
  // at the end keeps the subscription order.
  TheApp().lowMemory.emplace_back(TheApp().nextListenerId, std::move(listener));
  return TheApp().nextListenerId++;
}

void Application::RemoveLowMemoryListener(uint64_t id) {
  // An id that is unknown or already removed matches no entry, so removing twice does no harm.
  std::erase_if(TheApp().lowMemory, [id](const auto& entry) { return entry.first == id; });
}

void Application::NotifyLowMemory() {
  // Since the pass runs over the copy, a listener removed during it is still called this time, and
  // one added during it waits for the next notification.
  auto listeners = TheApp().lowMemory;  // a listener may unsubscribe
  for (auto& [id, fn] : listeners) {
    // Caught for each listener separately, so one that throws a std::exception does not keep the
    // later ones from running.
    try {
      if (fn) fn();
    } catch (const std::exception& e) {
      Log::Error(Format("low-memory listener failed: {0}", e.what()));
    }
  }
}

int Screen::sleepTimeout() { return TheScreen().sleepTimeout; }
void Screen::SetSleepTimeout(int value) { TheScreen().sleepTimeout = value; }
bool Screen::autorotateToPortrait() { return TheScreen().portrait; }
void Screen::SetAutorotateToPortrait(bool value) { TheScreen().portrait = value; }
bool Screen::autorotateToPortraitUpsideDown() { return TheScreen().portraitUpsideDown; }
void Screen::SetAutorotateToPortraitUpsideDown(bool value) { TheScreen().portraitUpsideDown = value; }
bool Screen::autorotateToLandscapeLeft() { return TheScreen().landscapeLeft; }
void Screen::SetAutorotateToLandscapeLeft(bool value) { TheScreen().landscapeLeft = value; }
bool Screen::autorotateToLandscapeRight() { return TheScreen().landscapeRight; }
void Screen::SetAutorotateToLandscapeRight(bool value) { TheScreen().landscapeRight = value; }
ScreenOrientation Screen::orientation() { return TheScreen().orientation; }
void Screen::SetOrientation(ScreenOrientation value) { TheScreen().orientation = value; }
int Screen::width() { return TheScreen().width; }
int Screen::height() { return TheScreen().height; }
// Only stores the size; no listener is told, so code that depends on it must read width() and
// height() again.
void Screen::SetResolution(int width, int height) {
  TheScreen().width = width;
  TheScreen().height = height;
}
}  // namespace engine
