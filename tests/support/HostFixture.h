#pragma once
// A scratch installed application for tests that boot the host: an app folder with
// Lua/Main.lua (and more files), a data folder, the engine reset, and helpers to boot
// through Main, step frames and read script values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "core/AppConst.h"
#include "core/GameThreadQueue.h"
#include "boot/Main.h"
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

// Lua helpers for checking that the host releases the functions scripts hand it:
// `watch(f)` puts f into a weak table and returns it, `alive()` collects garbage and counts
// what is left there; `arrive(name)` makes a watched function that counts its calls, which
// `called(name)` reads.
inline const std::string kReleaseWatchLua = R"(
weak = setmetatable({}, { __mode = 'k' })
function watch(f) weak[f] = true return f end
function alive() collectgarbage('collect') collectgarbage('collect') local n = 0 for _ in pairs(weak) do n = n + 1 end return n end
calls = {}
function arrive(name) return watch(function() calls[name] = (calls[name] or 0) + 1 end) end
function called(name) return calls[name] or 0 end
)";

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("gh_test_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root_ / "app" / "Lua");
    fs::create_directories(root_ / "app" / "StreamingAssets");
    fs::create_directories(root_ / "data");
    engine::Engine::Reset();  // every piece of process state, settings and device facts included
    engine::Log::ClearEntries();
    engine::Log::SetEchoToStderr(false);
    engine::Application::SetPlatform(engine::RuntimePlatform::Desktop);
    engine::Application::SetDataPath(AppDir().string());
    engine::Application::SetStreamingAssetsPath((AppDir() / "StreamingAssets").string());
    engine::Application::SetPersistentDataPath(DataDir().string());
    engine::Engine::Instance().SetFakeDeltaTime(1.0 / 30);
  }

  void TearDown() override {
    engine::CrashReporter::DisableExceptionHandler();
    engine::Engine::Reset();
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

  // Creates the boot object with Main and runs `frames` frames counted from the game's
  // start: Main.Start boots the host in the first frame; without a content update the
  // finishing step, which loads the manifest on the loader threads, starts the game in
  // a later one.
  void Boot(int frames = 1) {
    const size_t logged = engine::Log::Entries().size();
    auto boot = engine::GameObject::Create("Main");
    boot->AddComponent<GameHost::Main>();
    engine::Engine::Instance().RunFrames(1);
    auto through = [logged] {
      const auto entries = engine::Log::Entries();
      for (size_t i = logged; i < entries.size(); ++i)
        for (const char* end : {"boot game: ", "boot Main.Awake stopped", "boot Main.Start stopped"})
          if (entries[i].text.starts_with(end)) return true;
      return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!GameHost::AppConst::UpdateMode && !through() && std::chrono::steady_clock::now() < deadline) {
      engine::Engine::Instance().RunFrames(1);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (frames > 1) engine::Engine::Instance().RunFrames(frames - 1);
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
