// gamehost run --console: each line of standard input becomes a debug console command,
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

class GamehostConsoleTest : public ::testing::Test {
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

TEST_F(GamehostConsoleTest, LinesRunAsTheTextTheyAre) {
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

TEST_F(GamehostConsoleTest, WithoutTheSettingThereIsNoConsole) {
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
TEST_F(GamehostConsoleTest, WithoutTheOptionStandardInputIsNotRead) {
  Write("app/settings.json", R"({"debugConsole": true})");
  auto r = Run("hello\n", "");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("console ["), std::string::npos) << r.output;
}

// A 1 MB line is dropped with one line on standard error, never held whole; the lines
// around it run.
TEST_F(GamehostConsoleTest, OverlongLineIsDroppedAndTheOthersRun) {
  Write("app/settings.json", R"({"debugConsole": true})");
  auto r = Run("before\n" + std::string(1 << 20, 'a') + "\nafter\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("console line longer than 65536 bytes ignored"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("console [before]"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("console [after]"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("aaaa"), std::string::npos);
}

}  // namespace
