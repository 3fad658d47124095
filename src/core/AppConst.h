#pragma once
// The host's build-time constants and process-wide settings. Constants are fixed;
// settings start with their initial values when the class is first touched and are
// then changed at run time by the update flow, the script loader and the scripts.
// Game thread only: no locking.
#include <string>

#include <glm/vec2.hpp>

namespace GameHost {

class AppConst {
 public:
  // Constants.
  static const std::string& LuaDESKey();  // a build setting ("luaDESKey")
  static constexpr int TimerInterval = 1;
  static constexpr int GameFrameRate = 30;
  static constexpr const char* ExtName = ".abpak";
  static constexpr const char* AssetDir = "StreamingAssets";
  static constexpr const char* uiFileName = "ui/";
  static constexpr const char* aiFileName = "ai/";
  static constexpr const char* animationClipFileName = "animationClip/";
  static constexpr const char* animatorOverrideFileName = "animatorOverride/";
  static constexpr const char* animatorOverrideFileName_ui = "animatorOverride/ui/";
  static constexpr const char* actionConfigFileName = "Config/action/";
  static constexpr const char* effectConfigFileName = "Config/effect/";
  static constexpr const char* artFileName = "art/";
  static constexpr const char* effectFileName = "effect/";
  static constexpr const char* magicFileName = "magic/";
  static constexpr const char* modelFileName = "model/";
  static constexpr const char* soundFileName = "sound/";
  static constexpr const char* sceneFileName = "scenes/";
  static constexpr const char* shaderFileName = "shader/";

  // Settings, in declaration order; the process state holds them.
  static bool& UpdateMode;
  static bool& LuaByteMode;
  static bool& LuaBundleMode;
  static std::string& AppName;
  static std::string& LuaTempDir;
  static std::string& AppPrefix;
  static std::string& WebUrl;
  static std::string& HotUpdateUrl;
  static std::string& UserId;
  static int& SocketPort;
  static std::string& SocketAddress;
  static std::string& Version;
  static glm::vec2& DesignDPI;
  static bool& bDebugLog;
  static bool& bFpsAndPing;

  static std::string PlatformName() { return "android/"; }

  // Applies the build settings (LuaDESKey, WebUrl) once the settings file is read.
  // AppPrefix keeps the value built from the initial AppName. Throws
  // std::runtime_error naming the key when a set luaDESKey is not a valid key.
  static void ApplyBuildSettings();
  // Back to the initial values (tests).
  static void ResetForTests();
};

}  // namespace GameHost
