#include "script/LuaManager.h"

#include <filesystem>
#include <stdexcept>

#include "core/AppConst.h"
#include "engine/assets/ContentPath.h"
#include "engine/platform/Application.h"
#include "engine/base/Log.h"
#include "engine/profiling/Statistics.h"
#include "core/ScriptHost.h"
#include "hotupdate/HotUpdateManager.h"
#include "core/EntryPoints.h"
#include "script/LuaLoader.h"
#include "script/ScriptSupport.h"

namespace GameHost {

namespace {
// The script bundles every content build ships, in load order; "lua.abpak" last.
constexpr const char* kFixedBundles[] = {
    "lua_socket.abpak",  "lua_system.abpak",        "lua_system_reflection.abpak", "lua_engineapi.abpak",
    "lua_misc.abpak",    "lua_3rd_luabitop.abpak",  "lua_3rd_panelui.abpak",       "lua_common.abpak",
    "lua_config.abpak",  "lua_config_i18n.abpak",   "lua_core.abpak",              "lua_manager.abpak",
    "lua_manager_frame.abpak", "lua_object.abpak",  "lua_protocol.abpak",          "lua_scripts.abpak",
    "lua_ui.abpak",      "lua_utils.abpak",         "lua.abpak",
};
// The Lua heap as the engine's garbage-collected memory: the running state's bytes.
int64_t LuaHeapBytes() {
  lua_State* L = ScriptHost::RunningState();
  return L ? static_cast<int64_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0) : 0;
}

void InstallLuaHeapStatistics() {
  using engine::profiling::Category;
  for (const char* name : {"GC Used Memory", "GC Reserved Memory"})
    engine::profiling::Statistics::SetSource(Category::Memory, name, LuaHeapBytes);
}

}  // namespace

LuaManager::~LuaManager() = default;

void LuaManager::RequireState() const {
  if (!lua) throw std::runtime_error("the Lua host has no state");
}

void LuaManager::Init() {
  if (!HotUpdateManager::Instance()->updateFinished()) {
    engine::Log::Error("更新流程尚未完成!!!");
    return;
  }
  if (engine::Application::isMobilePlatform()) AppConst::LuaBundleMode = true;
  auto newLoader = std::make_unique<LuaLoader>();
  loader = newLoader.get();
  lua = std::make_unique<binding::LuaState>();  // opens the standard libraries and bit
  engine::profiling::Statistics::InstallOnce("lua heap", InstallLuaHeapStatistics);
  live_.emplace(*lua);
  binding::SetReader(*lua, std::move(newLoader));
  lua_settop(*lua, 0);
  binding::SetIndexErrorFlags(*lua, binding::IndexErrorFlags(*lua) & ~1);
  if (classRegistrar_) classRegistrar_(*lua);
  RegisterScriptSupport(*lua, *this);
  // An error of Main.lua or Main ends Init here: the engine logs it, and the boot, which
  // finds this Init unfinished, starts nothing after the Lua host.
  InitStart();
}

void LuaManager::OnDestroy() { Close(); }

void LuaManager::AddSearchPaths() {
  const std::string appData = engine::Application::dataPath();
  loader->AddSearchPath(appData + "/Lua");
  loader->AddSearchPath(appData + "/" + kBindingScriptFolder);
  const std::string dataPath = engine::ContentPath::DataDirectory(AppConst::AppName);
  loader->AddSearchPath(dataPath + "tempLua");
  if constexpr (sizeof(void*) == 8) loader->AddSearchPath(dataPath + "lua");
  else if constexpr (sizeof(void*) == 4) loader->AddSearchPath(dataPath + "lua32");
}

void LuaManager::AddBundles() {
  if (!loader->BundleMode()) return;
  const std::string folder = LuaLoader::BundleFolder();
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path scanRoot = fs::path(engine::ContentPath::DataDirectory(AppConst::AppName)) / folder;
  if (fs::is_directory(scanRoot, ec)) {
    for (auto it = fs::recursive_directory_iterator(scanRoot, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->path().extension() != AppConst::ExtName) continue;
      // Only the file name is kept: a bundle in a sub-folder is asked for directly below the folder.
      const std::string fileName = it->path().filename().string();
      if (!fileName.empty()) loader->AddBundle(folder + fileName);
    }
  }
  for (const char* name : kFixedBundles) loader->AddBundle(folder + name);
}

void LuaManager::InitStart() {
  RequireState();
  using Step = void (LuaManager::*)();
  static constexpr Step kSteps[] = {
      &LuaManager::AddSearchPaths, &LuaManager::AddBundles, &LuaManager::StartState,
      &LuaManager::RunMainFile,    &LuaManager::CallMain,   &LuaManager::AttachLooper,
  };
  // The scripts may close the host in any step that runs them; the rest is then skipped.
  for (Step step : kSteps) {
    if (!Running()) return;
    (this->*step)();
  }
}

void LuaManager::StartState() { lua->Start(); }

void LuaManager::RunMainFile() { lua->DoFile("Main.lua"); }

// Called like every entry point: an error in it is reported with its name.
void LuaManager::CallMain() {
  if (!CallEntryPointIn(*lua, "Main")) throw std::runtime_error("Main.lua defines no function Main");
}

void LuaManager::AttachLooper() {
  if (loop) return;
  loop = AttachScriptLooper(*lua, gameObject());
}

void LuaManager::DoFile(const std::string& filename) {
  RequireState();
  lua->DoFile(filename);
}

void LuaManager::DoString(const std::string& code) {
  RequireState();
  lua->DoString(code, "LuaState");
}

void LuaManager::AttachProfiler() {
  if (profiler || !lua) return;
  profiler = binding::GetFunction(*lua, "require", true).Call<binding::LuaTable>("EngineApi.Profiler");
  if (!profiler) return;
  if (auto start = profiler.Get<binding::LuaFunction>("start")) start->Call(profiler);
}

void LuaManager::DetachProfiler() {
  if (!profiler) return;
  binding::LuaTable table = profiler;
  profiler = {};
  if (auto stop = table.Get<binding::LuaFunction>("stop")) stop->Call(table);
  table.Release();
}

void LuaManager::LuaGC() {
  if (lua) binding::CollectGarbage(*lua);
}

void LuaManager::Close() {
  if (!lua) {
    CloseNow();
    return;
  }
  if (closeRequested_) return;
  closeRequested_ = true;
  // The manager may be destroyed before the scripts' call returns; its object lives on
  // until the end of the frame, and past that the state goes with it.
  std::weak_ptr<LuaManager> self = engine::SharedFrom(this);
  binding::WhenHostCallsReturn(*lua, [self] {
    if (auto manager = self.lock()) manager->CloseNow();
  });
}

void LuaManager::CloseNow() {
  closeRequested_ = false;
  try {
    DetachProfiler();
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
  }
  if (loop) {
    engine::Destroy(loop);
    loop.reset();
  }
  if (lua) {
    lua->Close();
    live_.reset();
    lua.reset();
  }
  loader = nullptr;
}

}  // namespace GameHost
