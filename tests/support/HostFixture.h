#pragma once
// A scratch installed application for tests that boot the host: an app folder with
// Lua/Main.lua (and more files), a data folder, the engine reset, and helpers to boot
// through Main, step frames and read script values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/AppConst.h"
#include "core/GameThreadQueue.h"
#include "core/boot/Main.h"
#include "engine/platform/Application.h"
#include "engine/platform/CrashReporter.h"
#include "engine/platform/DeviceProfile.h"
#include "engine/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "core/ScriptHost.h"
#include "script/LuaManager.h"
#include "sdk/HarborSdk.h"

namespace testsupport {

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("gh_test_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root_ / "app" / "Lua");
    fs::create_directories(root_ / "app" / "StreamingAssets");
    fs::create_directories(root_ / "data");
    engine::Engine::Reset();
    engine::Settings::Clear();
    engine::DeviceProfile::Clear();
    engine::Log::ClearEntries();
    engine::Log::SetEchoToStderr(false);
    engine::Application::SetPlatform(engine::RuntimePlatform::Desktop);
    engine::Application::SetDataPath(AppDir().string());
    engine::Application::SetStreamingAssetsPath((AppDir() / "StreamingAssets").string());
    engine::Application::SetPersistentDataPath(DataDir().string());
    GameHost::AppConst::ResetForTests();
    GameHost::HarborSdk::ResetForTests();
    engine::Engine::Instance().SetFakeDeltaTime(1.0 / 30);
  }

  void TearDown() override {
    engine::CrashReporter::DisableExceptionHandler();
    engine::Engine::Reset();
    GameHost::GameThreadQueue::Shutdown();
    engine::Log::SetEchoToStderr(true);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path AppDir() const { return root_ / "app"; }
  std::filesystem::path DataDir() const { return root_ / "data"; }

  static void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  void WriteScript(const std::string& relative, const std::string& text) { WriteFile(AppDir() / "Lua" / relative, text); }

  // Creates the boot object with Main and runs the first frame (Main.Start boots the host).
  void Boot(int frames = 1) {
    auto boot = engine::GameObject::Create("Main");
    boot->AddComponent<GameHost::Main>();
    engine::Engine::Instance().RunFrames(frames);
  }
  int RunFrames(int n) { return engine::Engine::Instance().RunFrames(n); }

  lua_State* L() const { return GameHost::ScriptHost::RunningState(); }
  // Evaluates a Lua expression in the running host.
  template <class T>
  T Eval(const std::string& expression) {
    return GameHost::LuaManager::Instance()->DoString<T>("return " + expression);
  }
  void Run(const std::string& code) { GameHost::LuaManager::Instance()->DoString(code); }
  static bool Logged(std::string_view fragment) { return engine::Log::Contains(fragment); }

 private:
  std::filesystem::path root_;
};

}  // namespace testsupport
