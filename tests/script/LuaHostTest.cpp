#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "boot/GameManager.h"
#include "script/LuaLoader.h"
#include "sdk/SDKManager.h"
#include "hotupdate/HotUpdateManager.h"
#include "engine/assets/AssetBundle.h"
#include "engine/frame/EventMessenger.h"
#include "support/HostFixture.h"
#include "util/Util.h"

using GameHost::LuaManager;

namespace {

const char* kGameScripts = R"(
calls = { main = 0, focus = {}, lowMemory = 0 }
GameLogic = {}
function GameLogic.OnApplicationFocus(focus) table.insert(calls.focus, tostring(focus)) end
function GameLogic.OnLowMemory() calls.lowMemory = calls.lowMemory + 1 end
function Main() calls.main = calls.main + 1 end
)";

class LuaHostTest : public testsupport::HostFixture {};

TEST_F(LuaHostTest, MainRunsOnceAndLifecycleEventsReachTheScripts) {
  WriteScript("Main.lua", kGameScripts);
  Boot(3);
  ASSERT_NE(L(), nullptr);
  EXPECT_EQ(Eval<int>("calls.main"), 1);

  engine::Engine::Instance().SendApplicationFocus(false);
  engine::Engine::Instance().SendApplicationFocus(true);
  engine::Application::NotifyLowMemory();
  RunFrames(1);
  EXPECT_EQ(Eval<std::string>("table.concat(calls.focus, ',')"), "false,true");
  EXPECT_EQ(Eval<int>("calls.lowMemory"), 1);
  EXPECT_EQ(Eval<int>("calls.main"), 1);
}

// Losing focus leaves the rotation settings alone; regaining it re-reads the device's
// auto-rotate setting: portrait both ways when on, never landscape, mode automatic.
TEST_F(LuaHostTest, RegainingFocusAppliesTheDeviceRotationSetting) {
  struct Case {
    engine::RuntimePlatform platform;
    nlohmann::json profile;
    bool portrait;
  };
  const Case cases[] = {
      {engine::RuntimePlatform::Android, {{"autoRotation", 1}}, true},
      {engine::RuntimePlatform::Android, {{"autoRotation", 0}}, false},
      {engine::RuntimePlatform::Android, nlohmann::json::object(), false},
      {engine::RuntimePlatform::Desktop, {{"autoRotation", 1}}, false},
  };
  WriteScript("Main.lua", kGameScripts);
  for (const auto& c : cases) {
    engine::Application::SetPlatform(c.platform);
    engine::DeviceProfile::Set(c.profile);
    if (!L()) Boot();
    engine::Screen::SetAutorotateToPortrait(!c.portrait);
    engine::Screen::SetAutorotateToLandscapeLeft(true);
    engine::Screen::SetOrientation(engine::ScreenOrientation::Portrait);
    engine::Engine::Instance().SendApplicationFocus(false);
    EXPECT_EQ(engine::Screen::autorotateToPortrait(), !c.portrait) << "focus loss changes nothing";
    EXPECT_TRUE(engine::Screen::autorotateToLandscapeLeft());
    engine::Engine::Instance().SendApplicationFocus(true);
    EXPECT_EQ(engine::Screen::autorotateToPortrait(), c.portrait) << c.profile.dump();
    EXPECT_EQ(engine::Screen::autorotateToPortraitUpsideDown(), c.portrait);
    EXPECT_FALSE(engine::Screen::autorotateToLandscapeLeft());
    EXPECT_FALSE(engine::Screen::autorotateToLandscapeRight());
    EXPECT_EQ(engine::Screen::orientation(), engine::ScreenOrientation::AutoRotation);
  }
}

TEST_F(LuaHostTest, ErrorInEntryPointIsLoggedByNameAndHostGoesOn) {
  WriteScript("Main.lua", R"(
GameLogic = {}
lows = 0
function GameLogic.OnApplicationFocus(focus) error("focus handler broke") end
function GameLogic.OnLowMemory() lows = lows + 1 end
function Main() end
)");
  engine::Application::SetPlatform(engine::RuntimePlatform::Android);
  engine::DeviceProfile::Set({{"autoRotation", 1}});
  Boot();
  engine::Screen::SetAutorotateToPortrait(false);
  engine::Screen::SetAutorotateToLandscapeLeft(true);
  engine::Engine::Instance().SendApplicationFocus(true);
  EXPECT_TRUE(Logged("GameLogic.OnApplicationFocus"));
  EXPECT_TRUE(Logged("focus handler broke"));
  // The error ended the handler before the rotation policy.
  EXPECT_FALSE(engine::Screen::autorotateToPortrait());
  EXPECT_TRUE(engine::Screen::autorotateToLandscapeLeft());
  engine::Application::NotifyLowMemory();
  RunFrames(2);
  EXPECT_EQ(Eval<int>("lows"), 1);
}

TEST_F(LuaHostTest, MissingEntryPointIsReportedByNameAndSkipped) {
  WriteScript("Main.lua", "function Main() end");
  Boot();
  engine::Application::NotifyLowMemory();
  EXPECT_TRUE(Logged("GameLogic.OnLowMemory"));
  RunFrames(1);
}

struct BadStart {
  const char* name;
  const char* script;
  const char* logged;  // the log names the file or the function
};

class LuaHostBadStartTest : public LuaHostTest, public ::testing::WithParamInterface<BadStart> {};

TEST_P(LuaHostBadStartTest, IsLoggedClearlyAndHostKeepsRunning) {
  WriteScript("Main.lua", GetParam().script);
  Boot();
  EXPECT_TRUE(Logged(GetParam().logged)) << GetParam().name;
  // The game manager's later start-up steps did not run, but frames go on.
  EXPECT_FALSE(GameHost::GameThreadQueue::IsActive());
  EXPECT_EQ(engine::Engine::Instance().RunFrames(3), 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, LuaHostBadStartTest,
                         ::testing::Values(BadStart{"syntax", "function Main( print('x') end", "Main.lua:1"},
                                           BadStart{"noMain", "x = 1", "script function Main not found"},
                                           BadStart{"mainThrows", "function Main() error('main broke') end",
                                                    "error in script function Main: Main.lua:1: main broke"},
                                           BadStart{"badCall",
                                                    "function Main() GameHost.LuaManager.Instance:DoFile(1, 2, 3) end",
                                                    "GameHost.LuaManager.DoFile"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(LuaHostTest, MissingMainLuaNamesTheFileAndWhereItWasLookedFor) {
  Boot();
  EXPECT_TRUE(Logged("cannot find script file Main.lua in the search paths (" + (AppDir() / "Lua").string() + ", "));
}

TEST_F(LuaHostTest, GetTypeResolvesFullNamesOnly) {
  WriteScript("Main.lua", "function Main() end");
  Boot();
  EXPECT_TRUE(Eval<bool>("GameHost.LuaHelper.GetType('GameHost.Util') == GameHost.Util"));
  EXPECT_TRUE(Eval<bool>("GameHost.LuaHelper.GetType('Util') == nil"));
  EXPECT_TRUE(Eval<bool>("GameHost.LuaHelper.GetType('GameHost.AppConst') == GameHost.AppConst"));
  EXPECT_TRUE(Eval<bool>("GameHost.LuaHelper.GetType('GameHost.LuaManager') == GameHost.LuaManager"));
  EXPECT_TRUE(Eval<bool>("GameHost.LuaHelper.GetType('AppConst') == nil"));
  EXPECT_TRUE(Eval<bool>("GameHost.LuaHelper.GetType('GameHost.NoSuchClass') == nil"));
  EXPECT_TRUE(Eval<bool>("GameHost.LuaHelper.GetType('GameHost') == nil"));
}

TEST_F(LuaHostTest, ManagersAreReachedThroughTheirSingletonBases) {
  WriteScript("Main.lua", "function Main() end");
  Boot();
  for (const char* base : {"GameManager", "HotUpdateManager", "HttpManager", "I18NManager", "InteractManager",
                           "LuaManager", "ResourceManager", "SDKManager"}) {
    EXPECT_TRUE(Eval<bool>(std::string("type(MonoSingleton_GameHost_") + base + ") == 'table'")) << base;
  }
  EXPECT_TRUE(Eval<bool>("GameHost.LuaManager.Instance ~= nil"));
  EXPECT_EQ(Eval<int>("GameHost.LuaManager.Instance:DoString('x = 41') or 0"), 0);
  EXPECT_EQ(Eval<int>("x + 1"), 42);
  // An accessor creates the manager once; a second call gives the same instance. (The
  // boot created the SDK facade: it is destroyed first.)
  GameHost::SDKManager::Instance()->DestroySelf();
  EXPECT_FALSE(GameHost::SDKManager::HasInstance());
  EXPECT_TRUE(Eval<bool>("GameHost.LuaHelper.GetSDKManager() == GameHost.LuaHelper.GetSDKManager()"));
  EXPECT_TRUE(GameHost::SDKManager::HasInstance());
  // Every accessor reaches its manager's Instance.
  for (const auto& [accessor, manager] : std::vector<std::pair<std::string, std::string>>{
           {"GetResManager", "ResourceManager"}, {"GetHttpManager", "HttpManager"},
           {"GetHotUpdateManager", "HotUpdateManager"}, {"GetSDKManager", "SDKManager"},
           {"GetInteractManager", "InteractManager"}, {"GetI18NManager", "I18NManager"}}) {
    EXPECT_TRUE(Eval<bool>("GameHost.LuaHelper." + accessor + "() == GameHost." + manager + ".Instance")) << accessor;
  }
  // The base's members through the derived class: Startup does nothing, DestroySelf
  // leaves the next Instance to create a fresh manager.
  Run("first = GameHost.SDKManager.Instance; first:Startup(); first:Dispose(); first:DestroySelf()");
  EXPECT_FALSE(GameHost::SDKManager::HasInstance());
  EXPECT_TRUE(Eval<bool>("IsNull(first)"));
  EXPECT_TRUE(Eval<bool>("GameHost.SDKManager.Instance ~= nil"));
  EXPECT_TRUE(GameHost::SDKManager::HasInstance());
}

struct AppConstRead {
  const char* member;
  const char* expected;  // Lua expression
};

TEST_F(LuaHostTest, AppConstMembersReadAsConfigured) {
  engine::Settings::SetValue("luaDESKey", "0123456789abcdefghijklmnopqrstuvwxyzAB");
  GameHost::AppConst::ApplyBuildSettings();
  WriteScript("Main.lua", "function Main() end");
  Boot();
  const AppConstRead reads[] = {
      {"UpdateMode", "false"}, {"LuaByteMode", "true"}, {"LuaBundleMode", "false"},
      {"LuaDESKey", "'0123456789abcdefghijklmnopqrstuvwxyzAB'"}, {"AppName", "'demo'"},
      {"LuaTempDir", "'LuaTemp/'"}, {"AppPrefix", "'demo_'"}, {"ExtName", "'.abpak'"},
      {"AssetDir", "'StreamingAssets'"}, {"HotUpdateUrl", "''"}, {"UserId", "''"}, {"SocketPort", "0"},
      {"SocketAddress", "''"}, {"Version", "'1.0.0'"}, {"bDebugLog", "true"}, {"bFpsAndPing", "true"},
      {"uiFileName", "'ui/'"}, {"aiFileName", "'ai/'"}, {"animationClipFileName", "'animationClip/'"},
      {"animatorOverrideFileName", "'animatorOverride/'"}, {"animatorOverrideFileName_ui", "'animatorOverride/ui/'"},
      {"actionConfigFileName", "'Config/action/'"}, {"effectConfigFileName", "'Config/effect/'"},
      {"artFileName", "'art/'"}, {"effectFileName", "'effect/'"}, {"magicFileName", "'magic/'"},
      {"modelFileName", "'model/'"}, {"soundFileName", "'sound/'"}, {"sceneFileName", "'scenes/'"},
      {"shaderFileName", "'shader/'"}, {"PlatformName", "'android/'"}, {"TimerInterval", "1"},
      {"GameFrameRate", "30"},
  };
  for (const auto& r : reads)
    EXPECT_TRUE(Eval<bool>(std::string("GameHost.AppConst.") + r.member + " == " + r.expected)) << r.member;
  EXPECT_TRUE(Eval<bool>("GameHost.AppConst.DesignDPI.x == 640 and GameHost.AppConst.DesignDPI.y == 1136"));
  EXPECT_TRUE(Eval<bool>("GameHost.AppConst.WebUrl:sub(-4) == 'www/'"));
}

TEST_F(LuaHostTest, AppConstSettingsAreWritableAndConstantsAreNot) {
  WriteScript("Main.lua", "function Main() end");
  Boot();
  Run("GameHost.AppConst.AppName = 'other'; GameHost.AppConst.SocketPort = 9000; GameHost.AppConst.UpdateMode = true");
  EXPECT_EQ(GameHost::AppConst::AppName, "other");
  EXPECT_EQ(GameHost::AppConst::SocketPort, 9000);
  EXPECT_TRUE(GameHost::AppConst::UpdateMode);
  EXPECT_EQ(Eval<std::string>("GameHost.AppConst.AppPrefix"), "demo_");
  for (const char* constant : {"ExtName", "GameFrameRate", "LuaDESKey", "PlatformName", "shaderFileName"}) {
    std::string code = std::string("return pcall(function() GameHost.AppConst.") + constant + " = 'x' end)";
    EXPECT_FALSE(LuaManager::Instance()->DoString<bool>(code)) << constant;
  }
  EXPECT_EQ(Eval<std::string>("GameHost.AppConst.ExtName"), ".abpak");
}

// Every setting takes an assignment from the scripts and the host sees it; every
// constant refuses one and keeps its value.
TEST_F(LuaHostTest, EveryAppConstSettingIsWritableAndEveryConstantIsNot) {
  WriteScript("Main.lua", "function Main() end");
  Boot();
  const AppConstRead writes[] = {
      {"UpdateMode", "true"}, {"LuaByteMode", "false"}, {"LuaBundleMode", "true"}, {"AppName", "'other'"},
      {"LuaTempDir", "'Tmp/'"}, {"AppPrefix", "'p_'"}, {"WebUrl", "'http://h/www/'"},
      {"HotUpdateUrl", "'http://h/'"}, {"UserId", "'u1'"}, {"SocketPort", "9000"}, {"SocketAddress", "'10.0.0.1'"},
      {"Version", "'2.0.0'"}, {"bDebugLog", "false"}, {"bFpsAndPing", "false"},
  };
  for (const auto& w : writes) {
    const std::string member = std::string("GameHost.AppConst.") + w.member;
    Run(member + " = " + w.expected);
    EXPECT_TRUE(Eval<bool>(member + " == " + w.expected)) << w.member;
  }
  Run("GameHost.AppConst.DesignDPI = { x = 720, y = 1280 }");
  EXPECT_EQ(GameHost::AppConst::DesignDPI, glm::vec2(720, 1280));
  EXPECT_EQ(GameHost::AppConst::Version, "2.0.0");
  EXPECT_EQ(GameHost::AppConst::AppPrefix, "p_");
  EXPECT_FALSE(GameHost::AppConst::bDebugLog);

  for (const char* constant :
       {"LuaDESKey", "TimerInterval", "GameFrameRate", "ExtName", "AssetDir", "uiFileName", "aiFileName",
        "animationClipFileName", "animatorOverrideFileName", "animatorOverrideFileName_ui", "actionConfigFileName",
        "effectConfigFileName", "artFileName", "effectFileName", "magicFileName", "modelFileName", "soundFileName",
        "sceneFileName", "shaderFileName", "PlatformName"}) {
    const std::string member = std::string("GameHost.AppConst.") + constant;
    const std::string code = "local before = " + member + "; local ok = pcall(function() " + member +
                             " = 'x' end); return not ok and " + member + " == before";
    EXPECT_TRUE(LuaManager::Instance()->DoString<bool>(code)) << constant;
  }
  EXPECT_TRUE(Eval<bool>("GameHost.AppConst.New() ~= nil"));
}

TEST_F(LuaHostTest, GameManagerSetsScreenAndFrameRate) {
  WriteScript("Main.lua", "function Main() end");
  Boot();
  EXPECT_EQ(engine::UIConfig::defaultFont, "SourceHanSansCN_Medium SDF");
  EXPECT_EQ(engine::Screen::sleepTimeout(), -1);
  EXPECT_EQ(engine::Application::targetFrameRate(), 30);
  EXPECT_TRUE(GameHost::GameThreadQueue::IsActive());
}

TEST_F(LuaHostTest, BootRegistersTheClassesAndStartsTheCrashReporter) {
  WriteScript("Main.lua", "function Main() end");
  Boot();
  // Unknown members raise in the script without also filling the log; flag 2 is kept.
  EXPECT_EQ(binding::IndexErrorFlags(L()), 2);
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Info, "Register lua type cost time: "));
  EXPECT_TRUE(engine::CrashReporter::isEnabled());
}

// While the content update runs the Lua host refuses to build its state; the game
// manager's handlers then have nothing to call into and skip the scripts.
TEST_F(LuaHostTest, UnfinishedUpdateLeavesTheHostWithoutState) {
  WriteScript("Main.lua", kGameScripts);
  // An update under way (a script may also clear the flag): the game's start finds the gate shut.
  GameHost::HotUpdateManager::Instance()->SetUpdateFinished(false);
  GameHost::Main::StartGame();
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "更新流程尚未完成!!!"));
  EXPECT_EQ(L(), nullptr);
  EXPECT_FALSE(engine::Log::Contains("Register lua type cost time"));
  engine::Engine::Instance().SendApplicationFocus(true);
  engine::Application::NotifyLowMemory();
  EXPECT_EQ(RunFrames(2), 2);
  EXPECT_FALSE(Logged("GameLogic."));
  EXPECT_THROW(LuaManager::Instance()->DoString("x = 1"), std::runtime_error);
}

// The four search paths: the application's Lua folder, the binding layer's script
// folder below it, and tempLua and lua below the data directory.
TEST_F(LuaHostTest, ScriptsAreFoundInEachSearchPath) {
  const std::string data = GameHost::Util::DataPath();
  const std::pair<std::filesystem::path, const char*> places[] = {
      {AppDir() / "Lua", "app"},
      {AppDir() / LuaManager::kBindingScriptFolder, "binding"},
      {std::filesystem::path(data + "tempLua"), "temp"},
      {std::filesystem::path(data + (sizeof(void*) == 8 ? "lua" : "lua32")), "data"},
  };
  std::string main = "found = {}\n";
  for (const auto& [dir, name] : places) {
    WriteFile(dir / (std::string("From_") + name + ".lua"), std::string("return '") + name + "'");
    main += std::string("table.insert(found, require('From_") + name + "'))\n";
  }
  WriteScript("Main.lua", main + "function Main() end");
  Boot();
  ASSERT_NE(L(), nullptr);
  EXPECT_EQ(Eval<std::string>("table.concat(found, ',')"), "app,binding,temp,data");
}

TEST_F(LuaHostTest, DoFileDoStringAndLuaGC) {
  WriteScript("Main.lua", "function Main() end");
  WriteScript("Extra/More.lua", "more = (more or 0) + 1");
  Boot();
  Run("GameHost.LuaManager.Instance:DoFile('Extra/More.lua')");
  LuaManager::Instance()->DoFile("Extra/More.lua");
  EXPECT_EQ(Eval<int>("more"), 2);
  // Script text runs under the chunk name "LuaState".
  try {
    Run("error('from text')");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("LuaState"), std::string::npos) << e.what();
  }
  Run("weak = setmetatable({}, { __mode = 'v' }); weak[1] = {}");
  LuaManager::Instance()->LuaGC();
  EXPECT_TRUE(Eval<bool>("weak[1] == nil"));
}

// A script may start the host again: Main.lua and Main run once more on the same state,
// and one looper keeps driving the scripts.
TEST_F(LuaHostTest, InitStartAgainRerunsMainOnTheSameState) {
  WriteScript("Main.lua", R"(
calls = calls or { main = 0 }
updates = updates or 0
function Update() updates = updates + 1 end
function Main() calls.main = calls.main + 1 end
)");
  Boot();
  lua_State* before = L();
  Run("GameHost.LuaManager.Instance:InitStart()");
  EXPECT_EQ(L(), before);
  EXPECT_EQ(Eval<int>("calls.main"), 2);
  Run("updates = 0");
  RunFrames(3);
  EXPECT_EQ(Eval<int>("updates"), 3);
}

TEST_F(LuaHostTest, GameManagerDestroyedByMainStartsNothingAfterwards) {
  WriteScript("Main.lua", "function Main() GameHost.GameManager.Instance:DestroySelf() end");
  Boot();
  EXPECT_TRUE(Logged("~GameManager was destroyed"));
  EXPECT_FALSE(GameHost::GameThreadQueue::IsActive());
  EXPECT_EQ(L(), nullptr);
  engine::Application::NotifyLowMemory();
  EXPECT_EQ(RunFrames(2), 2);
}

TEST_F(LuaHostTest, DestroyingTheGameManagerShutsTheHostDown) {
  WriteScript("Main.lua", "function Main() end");
  Boot();
  engine::Destroy(GameHost::GameManager::Instance()->gameObjectPtr());
  EXPECT_FALSE(GameHost::GameThreadQueue::IsActive());
  EXPECT_EQ(L(), nullptr);
  EXPECT_TRUE(Logged("~GameManager was destroyed"));
}

TEST_F(LuaHostTest, CloseTwiceIsHarmlessAndProfilerAttachesOnce) {
  WriteScript("Main.lua", "function Main() end");
  WriteScript("EngineApi/Profiler.lua", R"(
local M = {}
starts, stops = 0, 0
function M.start(self) assert(self == M); starts = starts + 1 end
function M.stop(self) assert(self == M); stops = stops + 1 end
return M)");
  Boot();
  auto lua = LuaManager::Instance();
  lua->DetachProfiler();  // nothing attached: nothing happens
  lua->AttachProfiler();
  lua->AttachProfiler();
  EXPECT_EQ(Eval<int>("starts"), 1);
  lua->DetachProfiler();
  lua->DetachProfiler();
  EXPECT_EQ(Eval<int>("stops"), 1);
  lua->Close();
  lua->Close();
  EXPECT_EQ(L(), nullptr);
}

// Scripts may close the host while it starts them (in Main.lua or in Main); the
// start-up of the Lua host then ends quietly and the game manager's goes on.
class LuaHostClosedByScriptsTest : public LuaHostTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LuaHostClosedByScriptsTest, DuringStartUp) {
  WriteScript("Main.lua", GetParam());
  Boot();
  EXPECT_EQ(L(), nullptr);
  EXPECT_TRUE(GameHost::GameThreadQueue::IsActive());
  engine::Engine::Instance().SendApplicationFocus(true);
  EXPECT_EQ(RunFrames(3), 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, LuaHostClosedByScriptsTest,
                         ::testing::Values("GameHost.LuaManager.Instance:Close()\nfunction Main() end",
                                           "function Main() GameHost.LuaManager.Instance:Close() end"));

TEST_F(LuaHostTest, RequireFindsModulesThroughTheSearchPaths) {
  WriteScript("Main.lua", "local m = require('Game.Logic'); function Main() answer = m.value end");
  WriteScript("Game/Logic.lua", "return { value = 7 }");
  Boot();
  EXPECT_EQ(Eval<int>("answer"), 7);
}

// Script bundles: the folder scan and the fixed list together open each file once; a
// bundle in a sub-folder is asked for by its file name directly below the folder.
TEST_F(LuaHostTest, BundleModeOpensEachBundleOnceAndReadsScriptsFromThem) {
  namespace fs = std::filesystem;
  const fs::path lua = fs::path(GameHost::Util::DataPath()) / "lua";
  fs::create_directories(lua / "sub");
  engine::AssetBundleBuilder main;
  main.Add("main.lua", "function Main() fromBundle = require('Game.Logic').value end");
  main.Write((lua / "lua.abpak").string());
  engine::AssetBundleBuilder game;
  game.Add("game/logic.lua", "return { value = 'bundled' }");
  game.Write((lua / "lua_game.abpak").string());
  engine::AssetBundleBuilder nested;
  nested.Add("x.lua", "return 1");
  nested.Write((lua / "sub" / "lua_nested.abpak").string());

  GameHost::AppConst::LuaBundleMode = true;
  Boot();
  ASSERT_NE(L(), nullptr);
  EXPECT_EQ(Eval<std::string>("fromBundle"), "bundled");
  // lua.abpak and lua_game.abpak: the nested one is looked for directly below lua/ and missing.
  EXPECT_EQ(LuaManager::Instance()->Loader()->OpenedBundleCount(), 2u);
}

// On a phone scripts always come from bundles; elsewhere only when the setting says so.
TEST_F(LuaHostTest, BundleModeFollowsThePlatformAndTheSetting) {
  struct Case {
    engine::RuntimePlatform platform;
    bool setting;
    bool bundleMode;
  };
  const Case cases[] = {
      {engine::RuntimePlatform::Desktop, false, false},
      {engine::RuntimePlatform::Desktop, true, true},
      {engine::RuntimePlatform::Android, false, true},
  };
  WriteScript("Main.lua", "function Main() end");
  for (const auto& c : cases) {
    engine::Engine::Reset();
    engine::Application::SetPlatform(c.platform);
    GameHost::AppConst::LuaBundleMode = c.setting;
    Boot();
    ASSERT_NE(L(), nullptr);
    EXPECT_EQ(GameHost::AppConst::LuaBundleMode, c.bundleMode);
    EXPECT_EQ(LuaManager::Instance()->Loader()->BundleMode(), c.bundleMode);
  }
}

TEST_F(LuaHostTest, BundleModeOffOpensNoBundle) {
  namespace fs = std::filesystem;
  const fs::path lua = fs::path(GameHost::Util::DataPath()) / "lua";
  engine::AssetBundleBuilder main;
  main.Add("main.lua", "function Main() where = 'bundle' end");
  fs::create_directories(lua);
  main.Write((lua / "lua.abpak").string());
  WriteScript("Main.lua", "function Main() where = 'folder' end");
  Boot();
  EXPECT_EQ(Eval<std::string>("where"), "folder");
  EXPECT_EQ(LuaManager::Instance()->Loader()->OpenedBundleCount(), 0u);
}

// After Main the looper drives the scripts' per-frame work, and script coroutines wait
// on frames and seconds hosted by the Lua manager's component.
TEST_F(LuaHostTest, LooperAndScriptCoroutinesRunEveryFrame) {
  WriteScript("Main.lua", R"(
updates, lates = 0, 0
steps = {}
function Update(dt, unscaled) updates = updates + 1; lastDt = dt end
function LateUpdate() lates = lates + 1 end
function Main()
  StartCoroutine(function()
    table.insert(steps, "start")
    WaitForFrames(2)
    table.insert(steps, "frames")
    WaitForSeconds(0.5)
    table.insert(steps, "seconds")
  end)
end)");
  Boot();
  RunFrames(30);
  EXPECT_GE(Eval<int>("updates"), 29);
  EXPECT_EQ(Eval<int>("updates"), Eval<int>("lates"));
  EXPECT_NEAR(Eval<double>("lastDt"), 1.0 / 30, 1e-6);
  EXPECT_EQ(Eval<std::string>("table.concat(steps, ',')"), "start,frames,seconds");
  // Closing the host removes the looper; frames go on without a state.
  LuaManager::Instance()->Close();
  EXPECT_EQ(RunFrames(3), 3);
  EXPECT_EQ(L(), nullptr);
}

TEST_F(LuaHostTest, BundleKeysDropFolderAndExtension) {
  EXPECT_EQ(GameHost::LuaLoader::BundleKey("lua/lua_ui.abpak"), "lua_ui");
  EXPECT_EQ(GameHost::LuaLoader::BundleKey("lua/Lua_Config_I18N.abpak"), "lua_config_i18n");
}

}  // namespace

// Scripts that re-enter the host from inside a host call, endlessly: each way ends in a
// logged script error at a fixed depth, and the host keeps running.
class LuaHostReentryTest : public LuaHostTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LuaHostReentryTest, EndsInALoggedErrorAndTheHostGoesOn) {
  WriteScript("Again.lua", "Again()");
  WriteScript("Main.lua", GetParam());
  Boot(3);
  EXPECT_TRUE(Logged("nested too deeply")) << GetParam();
  EXPECT_EQ(RunFrames(3), 3);
  ASSERT_NE(L(), nullptr);
  EXPECT_EQ(Eval<int>("1 + 1"), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LuaHostReentryTest,
    ::testing::Values("function Main() GameHost.LuaManager.Instance:InitStart() end",
                      "function Again() GameHost.LuaManager.Instance:DoString('Again()') end function Main() Again() end",
                      "function Again() dofile('Again.lua') end function Main() Again() end",
                      "function Again() GameHost.LuaManager.Instance:DoFile('Again.lua') end function Main() Again() end"));

// A finalizer that raises is a script error like any other: logged with its traceback,
// and the frames go on.
TEST_F(LuaHostTest, FinalizerErrorsAreLoggedAndTheHostGoesOn) {
  WriteScript("Main.lua", R"(
local function bomb() local p = newproxy(true) getmetatable(p).__gc = function() error("finalizer broke") end end
frames = 0
function Update() frames = frames + 1 for i = 1, 2000 do bomb() end end
function Main() end
)");
  Boot();
  EXPECT_EQ(RunFrames(30), 30);
  EXPECT_TRUE(Logged("finalizer broke"));
  EXPECT_TRUE(Logged("stack traceback"));
  EXPECT_GE(Eval<int>("frames"), 29);
  GameHost::LuaManager::Instance()->LuaGC();
  LuaManager::Instance()->Close();
  EXPECT_EQ(RunFrames(2), 2);
}

// The memory helpers collect through the same protected path as the Lua host, so a
// raising finalizer is logged there too instead of escaping into the host's caller.
TEST_F(LuaHostTest, MemoryHelpersRunFinalizersProtected) {
  WriteScript("Main.lua", R"(
function Bombs() for i = 1, 100 do local p = newproxy(true) getmetatable(p).__gc = function() error("helper bomb") end end end
function Main() end
)");
  Boot();
  for (auto collect : {&GameHost::Util::CollectLuaGC, &GameHost::Util::ClearMemory}) {
    engine::Log::ClearEntries();
    Run("collectgarbage('stop') Bombs()");
    collect();
    EXPECT_TRUE(Logged("helper bomb"));
  }
  EXPECT_EQ(RunFrames(2), 2);
}

// Argument errors of the host's raw functions name the function, also when it is called
// through pcall (where Lua itself finds no name).
TEST_F(LuaHostTest, ArgumentErrorsNameTheFunction) {
  WriteScript("Main.lua", "function Main() end");
  Boot();
  EXPECT_EQ(Eval<std::string>("tostring(select(2, pcall(GameHost.LuaHelper.GetType, {}, {}, {})))"),
            "bad argument #1 to 'GameHost.LuaHelper.GetType' (string expected, got table)");
  EXPECT_EQ(Eval<std::string>("tostring(select(2, pcall(function() return GameHost.LuaHelper.GetType(true) end)))"),
            "bad argument #1 to 'GameHost.LuaHelper.GetType' (string expected, got boolean)");
  EXPECT_EQ(Eval<std::string>("tostring(select(2, pcall(GameHost.LanguageType.en.ToInt, {})))"),
            "bad argument #1 to 'ToInt' (enumeration value expected, got table)");
}

namespace {

class EventMessengerFromScripts : public testsupport::HostFixture {};

// Listener ids that no AddListener gave (a fuzz target found inf turning into an
// integer) remove nothing, raise nothing, and leave the real listener in place.
TEST_F(EventMessengerFromScripts, ANumberThatIsNoListenerIdRemovesNothing) {
  WriteScript("Main.lua", "function Main() end");
  Boot();
  Run(R"(
local M = EngineApi.Events.EventMessenger
heard = 0
local id = M.AddListener("E_Test", function() heard = heard + 1 end)
for _, bad in ipairs({1/0, -1/0, 0/0, -1, 0, 0.5, 2^60, id + 0.5}) do M.RemoveListener(bad) end
M.Broadcast("E_Test")
)");
  EXPECT_EQ(Eval<int>("heard"), 1);
}

// A script's broadcast with a number reaches the host's float listeners (the joystick
// events a character listens to) with that number; without one, the plain listeners.
TEST_F(EventMessengerFromScripts, ABroadcastWithANumberCarriesItToFloatListeners) {
  WriteScript("Main.lua", "function Main() end");
  Boot();
  std::vector<float> got;
  int plain = 0;
  const auto withValue = engine::EventMessenger::AddListener("E_Value", std::function<void(float)>([&](float v) {
    got.push_back(v);
  }));
  const auto without = engine::EventMessenger::AddListener("E_Plain", std::function<void()>([&] { ++plain; }));
  Run(R"(
local M = EngineApi.Events.EventMessenger
called = M.Broadcast("E_Value", 135.5) + M.Broadcast("E_Value", -90) + M.Broadcast("E_Plain")
)");
  engine::EventMessenger::RemoveListener(withValue);
  engine::EventMessenger::RemoveListener(without);
  EXPECT_EQ(got, (std::vector<float>{135.5f, -90.0f}));
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(Eval<int>("called"), 3);
}

}  // namespace
