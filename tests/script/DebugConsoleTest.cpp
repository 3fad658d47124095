// The debug console: commands sent to it through send-message reach the scripts as their
// exact text, the "'" form prints an expression, the format step's braces, the logged form
// of script errors, the size limit, and no console without the setting.
#include <gtest/gtest.h>

#include "engine/scene/SendMessage.h"
#include "script/DebugConsole.h"
#include "support/HostFixture.h"

using GameHost::DebugConsole;

namespace {

const char* kScripts = R"lua(
cmds = {}
function ExecuteConsoleCmd(c)
  cmds[#cmds + 1] = c
  if c == "boom" then error("boom!") end
end
function tostringex(v) shown = v; return tostring(v) end
x = 41
function Main() end
)lua";

class DebugConsoleTest : public testsupport::HostFixture {
 protected:
  void BootWithConsole(bool on) {
    if (on) engine::Settings::SetValue(DebugConsole::kSetting, true);
    WriteScript("Main.lua", kScripts);
    Boot();
    ASSERT_NE(L(), nullptr);
  }
  void Send(const std::string& method, const std::string& arg = {}) {
    engine::SendMessage("DebugConsole", method, arg);
    RunFrames(1);
  }
  int Commands() { return Eval<int>("#cmds"); }
  std::string LastCommand() { return Eval<std::string>("cmds[#cmds]"); }
};

TEST_F(DebugConsoleTest, ExistsOnlyWhenTheSettingIsOn) {
  BootWithConsole(false);
  EXPECT_FALSE(DebugConsole::HasInstance());
  EXPECT_EQ(engine::GameObject::Find("DebugConsole"), nullptr);
  Send("RunCommand", "hello");
  EXPECT_EQ(Commands(), 0);
  EXPECT_TRUE(Logged("DebugConsole"));  // the send-message facility finds no such object
}

// Quotes, brackets, backslashes and control characters cannot end the string: each
// command arrives as the text it is (trimmed), and nothing of it runs as code.
TEST_F(DebugConsoleTest, CommandReachesTheScriptsAsItsExactText) {
  BootWithConsole(true);
  ASSERT_TRUE(DebugConsole::HasInstance());
  struct Case {
    std::string sent, arrives;
  };
  const Case cases[] = {
      {"hello", "hello"},
      {"  spaced out \t\n", "spaced out"},
      {"x') injected = true --", "x') injected = true --"},
      {"\") injected = true --", "\") injected = true --"},
      {"]] injected = true --[[", "]] injected = true --[["},
      {"a\\') injected = true --", "a\\') injected = true --"},
      {"tab\there\rand\x01" "bytes", "tab\there\rand\x01" "bytes"},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
      {"ñ 中文", "ñ 中文"},
      {"{{table}} }}", "{table} }"},  // the format step
  };
  int sent = 0;
  for (const Case& c : cases) {
    Send("RunCommand", c.sent);
    ++sent;
    ASSERT_EQ(Commands(), sent) << c.sent;
    EXPECT_EQ(LastCommand(), c.arrives);
  }
  EXPECT_TRUE(Eval<bool>("injected == nil"));
}

TEST_F(DebugConsoleTest, QuoteFormPrintsTheExpressionsValue) {
  BootWithConsole(true);
  Send("RunCommand", "'x + 1");
  EXPECT_EQ(Eval<int>("shown"), 42);
  EXPECT_EQ(Commands(), 0);
}

TEST_F(DebugConsoleTest, SwitchConsoleRunsTheSwitchCommand) {
  BootWithConsole(true);
  Send("SwitchConsole");
  EXPECT_EQ(LastCommand(), "DebugSwitchConsole()");
}

// A lone opening brace fails the format step: the error is logged and nothing runs.
TEST_F(DebugConsoleTest, LoneBraceLogsAFormatErrorAndRunsNothing) {
  BootWithConsole(true);
  for (const char* command : {"{", "a { b", "'{x}", "{0}"}) {
    engine::Log::ClearEntries();
    Send("RunCommand", command);
    EXPECT_EQ(Commands(), 0) << command;
    EXPECT_TRUE(Logged("format")) << command;
  }
}

// A script error is logged as the message and, on a second line, where it was raised.
TEST_F(DebugConsoleTest, ScriptErrorIsLoggedWithItsSource) {
  BootWithConsole(true);
  Send("RunCommand", "boom");
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "Main.lua:5: boom!\nLua (at Main.lua:5)"));
  Send("RunCommand", "'nosuch.field");
  EXPECT_TRUE(Logged("attempt to index global 'nosuch' (a nil value)\nLua (at [string \"LuaState\"]:1)"));
  Send("RunCommand", "'error('plain', 0)");
  EXPECT_TRUE(Logged("plain\nLua (at <no source>)"));
  // The console goes on.
  Send("RunCommand", "after");
  EXPECT_EQ(LastCommand(), "after");
}

TEST_F(DebugConsoleTest, ErrorSourceIsTheLocationPrefix) {
  const std::pair<std::string, std::string> cases[] = {
      {"Main.lua:5: boom", "Main.lua:5"},
      {"[string \"a:2: b\"]:7: c", "[string \"a:2: b\"]:7"},
      {"scripts/x.lua:12: y: 3: z", "scripts/x.lua:12"},
      {"boom", "<no source>"},
      {"", "<no source>"},
      {":", "<no source>"},
      {"a:b: c", "<no source>"},
      {"a:1:x", "<no source>"},
  };
  for (const auto& [message, source] : cases) EXPECT_EQ(DebugConsole::ErrorSource(message), source) << message;
}

// A command over the limit (a 1 MB line) is refused with a clear error; nothing runs.
TEST_F(DebugConsoleTest, OverlongCommandIsRefused) {
  BootWithConsole(true);
  Send("RunCommand", std::string(1 << 20, 'a'));
  EXPECT_EQ(Commands(), 0);
  EXPECT_TRUE(Logged("console command of 1048576 bytes refused: the limit is 65536 bytes"));
  Send("RunCommand", std::string(DebugConsole::kMaxCommandBytes, 'b'));
  EXPECT_EQ(Commands(), 1);
}

}  // namespace
