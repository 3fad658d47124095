#pragma once
// Application facts and screen settings of the headless engine. The executable sets
// the platform and the three directories at start; everything is read on the game thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

enum class RuntimePlatform { Desktop, Android };

// How the device reaches the network (from the device profile's "networkType":
// "none", "mobile" / "carrier", or "wifi" / "lan"; wifi when absent).
enum class NetworkReachability { NotReachable = 0, ReachableViaCarrierDataNetwork = 1, ReachableViaLocalAreaNetwork = 2 };

class Application {
 public:
  static RuntimePlatform platform();
  static void SetPlatform(RuntimePlatform platform);
  // Android counts as a mobile platform.
  static bool isMobilePlatform();
  static bool isEditor() { return false; }

  // The installed application directory.
  static const std::string& dataPath();
  // The package content directory (read-only content shipped with the application).
  static const std::string& streamingAssetsPath();
  // The writable data directory.
  static const std::string& persistentDataPath();
  static void SetDataPath(std::string path);
  static void SetStreamingAssetsPath(std::string path);
  static void SetPersistentDataPath(std::string path);

  // Settings "appVersion" (default "1.0.0") and "packageIdentifier" (default
  // "com.gamehost.demo").
  static std::string version();
  static std::string identifier();

  static NetworkReachability internetReachability();
  // The reachability a device profile's "networkType" text names (ASCII case ignored);
  // nullopt for a text that names none. kNetworkTypes lists the names.
  static std::optional<NetworkReachability> ReachabilityNamed(std::string_view type);
  static constexpr const char* kNetworkTypes = "none, mobile, carrier, wifi, lan";

  // Frames per second the engine paces to; -1 (default) lets the engine choose (60).
  static int targetFrameRate();
  static void SetTargetFrameRate(int fps);

  // Ends the frame loop after the current frame; the process exits with `exitCode`.
  static void Quit(int exitCode = 0);
  // The request Quit left, read by the frame loop (which sits above this layer).
  static bool quitRequested();
  static int exitCode();

  // Low-memory notification: listeners run, in subscription order, on the game thread.
  using LowMemoryListener = std::function<void()>;
  static uint64_t AddLowMemoryListener(LowMemoryListener listener);
  static void RemoveLowMemoryListener(uint64_t id);
  // Delivers the notification (the executable's event replay, tests).
  static void NotifyLowMemory();

 private:
  friend class Engine;
};

enum class ScreenOrientation {
  Unknown = 0,
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeLeft = 3,
  LandscapeRight = 4,
  AutoRotation = 5,
};

struct SleepTimeout {
  static constexpr int NeverSleep = -1;
  static constexpr int SystemSetting = -2;
};

class Screen {
 public:
  static int sleepTimeout();
  static void SetSleepTimeout(int value);
  static bool autorotateToPortrait();
  static void SetAutorotateToPortrait(bool value);
  static bool autorotateToPortraitUpsideDown();
  static void SetAutorotateToPortraitUpsideDown(bool value);
  static bool autorotateToLandscapeLeft();
  static void SetAutorotateToLandscapeLeft(bool value);
  static bool autorotateToLandscapeRight();
  static void SetAutorotateToLandscapeRight(bool value);
  static ScreenOrientation orientation();
  static void SetOrientation(ScreenOrientation value);
  // Pixel size of the (virtual) screen; default 1280 x 720.
  static int width();
  static int height();
  static void SetResolution(int width, int height);

 private:
  friend class Engine;
};

// Settings of the UI toolkit that the host sets at start.
class UIConfig {
 public:
  static std::string& defaultFont;  // held in the process state: empty after a reset
};

}  // namespace engine
