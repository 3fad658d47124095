// The debug console and script components in the running client. gamehost run --console:
// each line of standard input becomes a debug console command,
// run as the text it is; without the setting debugConsole nothing is read or run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/Command.h"

namespace fs = std::filesystem;

namespace {

const char* kScripts = R"lua(
function ExecuteConsoleCmd(c) print("console [" .. c .. "]") end
function tostringex(v) return "value " .. tostring(v) end
x = 41
function Main() print("main ran") end
)lua";

class GamehostScriptToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("gh_console_" + std::to_string(rd()));
    fs::create_directories(root_ / "app" / "Lua");
    Write("app/Lua/Main.lua", kScripts);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const std::string& relative, const std::string& text) {
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  // Runs gamehost with `input` as standard input; standard output and error together.
  testsupport::CommandResult Run(const std::string& input, const std::string& extra = "--console") {
    Write("input.txt", input);
    return testsupport::RunCommand("timeout 60 " + std::string(GH_BINARY_DIR) + "/gamehost run --app " +
                                   (root_ / "app").string() + " --data " + (root_ / "data").string() +
                                   " --frames 60 " + extra + " < " + (root_ / "input.txt").string() + " 2>&1");
  }
  fs::path root_;
};

TEST_F(GamehostScriptToolsTest, LinesRunAsTheTextTheyAre) {
  Write("app/settings.json", R"({"debugConsole": true})");
  auto r = Run("print('x') ]] \") os.exit(7) --\n'x + 1\n\n  plain  \r\nlast line without newline");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("console [print('x') ]] \") os.exit(7) --]"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("value 42"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("console []"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("console [plain]"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("console [last line without newline]"), std::string::npos) << r.output;
  // In the order typed, after the game started.
  EXPECT_LT(r.output.find("main ran"), r.output.find("console [print"));
  EXPECT_LT(r.output.find("console [print"), r.output.find("value 42"));
  EXPECT_LT(r.output.find("console [plain]"), r.output.find("console [last line"));
}

TEST_F(GamehostScriptToolsTest, WithoutTheSettingThereIsNoConsole) {
  for (const char* settings : {"{}", R"({"debugConsole": false})"}) {
    Write("app/settings.json", settings);
    auto r = Run("hello\n'x\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("main ran"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("--console needs the setting debugConsole"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("console ["), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("value "), std::string::npos) << r.output;
  }
}

// The setting alone reads nothing from standard input.
TEST_F(GamehostScriptToolsTest, WithoutTheOptionStandardInputIsNotRead) {
  Write("app/settings.json", R"({"debugConsole": true})");
  auto r = Run("hello\n", "");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("console ["), std::string::npos) << r.output;
}

// A 1 MB line is dropped with one line on standard error, never held whole; the lines
// around it run.
TEST_F(GamehostScriptToolsTest, OverlongLineIsDroppedAndTheOthersRun) {
  Write("app/settings.json", R"({"debugConsole": true})");
  auto r = Run("before\n" + std::string(1 << 20, 'a') + "\nafter\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("console line longer than 65536 bytes ignored"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("console [before]"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("console [after]"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("aaaa"), std::string::npos);
}

// The send-message route of an events file reaches the console too.
TEST_F(GamehostScriptToolsTest, SentMessagesReachTheConsole) {
  Write("app/settings.json", R"({"debugConsole": true})");
  Write("events.json", R"([
    {"frame": 30, "event": "sendMessage", "target": "DebugConsole", "method": "RunCommand", "arg": "a'b\"c"},
    {"frame": 31, "event": "sendMessage", "target": "DebugConsole", "method": "SwitchConsole", "arg": ""}
  ])");
  auto r = Run("", "--events " + (root_ / "events.json").string());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("console [a'b\"c]"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("console [DebugSwitchConsole()]"), std::string::npos) << r.output;
}

// A script component's lifecycle in the running client: Awake, then Start before the
// next frame, OnDisable and OnEnable later, and OnDestroy when the object is destroyed.
TEST_F(GamehostScriptToolsTest, ScriptComponentLifecycleInTheRunningClient) {
  Write("app/Lua/Main.lua", R"lua(
Panel = {}
Panel.__index = Panel
function Panel.New(cls) return setmetatable({}, cls) end
for _, ev in ipairs({"Awake", "OnEnable", "Start", "OnDisable", "OnDestroy"}) do
  Panel[ev] = function(self, go) print("panel " .. ev .. " " .. go.name) end
end
frames = 0
function Update()
  frames = frames + 1
  if frames == 3 then go:SetActive(false) go:SetActive(true) end
  if frames == 5 then GameHost.Util.ClearChild(root.transform) end
end
function Main()
  root = EngineApi.GameObject.New("root")
  go = EngineApi.GameObject.New("hud")
  go.transform:SetParent(root.transform)
  LuaComponent.Add(go, Panel)
end
)lua");
  auto r = Run("", "");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::string events;
  for (size_t at = r.output.find("panel "); at != std::string::npos; at = r.output.find("panel ", at + 1))
    events += r.output.substr(at + 6, r.output.find('\n', at) - at - 6) + ",";
  // Destroying an enabled component disables it first.
  EXPECT_EQ(events, "Awake hud,Start hud,OnDisable hud,OnEnable hud,OnDisable hud,OnDestroy hud,") << r.output;
}

}  // namespace
