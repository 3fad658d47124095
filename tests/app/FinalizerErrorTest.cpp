// Finalizers that raise while compiled script code runs: the collector step a trace
// exit takes runs them, and their errors must become errors of the script call the
// trace ran in (logged with a traceback) instead of taking the host down. Each case runs
// gamehost with the JIT on for at least 300 frames of allocating script calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "net/NetTestSupport.h"
#include "support/Command.h"
#include "support/HttpTestServer.h"

namespace fs = std::filesystem;

namespace {

// $MAIN, $UPDATE and $HANDLERS come from the case; work() is the allocating call each
// case makes from its own kind of script entry.
constexpr const char* kScript = R"(
local function bombs()
  for i = 1, 300 do local p = newproxy(true) getmetatable(p).__gc = function() error("finalizer bomb") end end
end
frames, calls = 0, 0
local function work() calls = calls + 1 for i = 1, 2000 do sink = {i} end end
local done = false
function Update()
  frames = frames + 1
  if not done and frames >= 300 and calls >= 300 then
    done = true
    print("ran 300 frames and calls, jit " .. tostring(jit.status()))
    GameHost.Util.QuitGame()
  end
  $UPDATE
end
function Main() $MAIN end
$HANDLERS
)";

struct Case {
  const char* name;
  const char* main;
  const char* update;
  const char* handlers;
};

const Case kCases[] = {
    {"GlobalUpdate", "", "if frames == 1 then bombs() end work()", ""},
    {"Coroutine", "", "if frames == 1 then bombs() end StartCoroutine(work)", ""},
    // The full collection stops at the first raising finalizer and leaves the rest
    // pending; the stopped collector still finishes them from trace exits.
    {"AfterCollectWithTheCollectorStopped", "",
     "if frames == 1 then bombs() collectgarbage('collect') elseif frames == 2 then collectgarbage('stop') end work()",
     ""},
    // Asynchronous answers: Update asks again whenever nothing is in flight, so an error
    // raised while asking (any allocation may run a finalizer) does not end the chain.
    {"NetworkMessageHandler", "Network.Connect('127.0.0.1', $PORT, 'game')",
     "if open and not waiting then Network.Send('game', 'ping') waiting = true end", R"(
NetworkMgr = {}
function NetworkMgr.EID_NETWORK_EVENT(name, what) if what == 'open' then open = true bombs() end end
function NetworkMgr.EID_NETWORK_MESSAGE(bytes) waiting = false work() end
)"},
    {"HttpCallback", "http = GameHost.HttpManager.Instance bombs()",
     "if not waiting then http:HttpGet('$HTTP/hello', answer) waiting = true end", R"(
function answer(ok, text) waiting = false work() end
)"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void Replace(std::string& text, const std::string& key, const std::string& value) {
  for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
}

class FinalizerErrorTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("gh_gc_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root_ / "app" / "Lua");
  }
  void TearDown() override { fs::remove_all(root_); }

  testsupport::CommandResult Run(const Case& c) {
    std::string script = kScript;
    Replace(script, "$MAIN", c.main);
    Replace(script, "$UPDATE", c.update);
    Replace(script, "$HANDLERS", c.handlers);
    Replace(script, "$PORT", std::to_string(game_.port()));
    Replace(script, "$HTTP", http_.Url(""));
    std::ofstream(root_ / "app" / "Lua" / "Main.lua") << script;
    return testsupport::RunCommand("timeout 300 " + std::string(GH_BINARY_DIR) + "/gamehost run --app " +
                                   (root_ / "app").string() + " --data " + (root_ / "data").string() +
                                   " --frames 30000 2>&1");
  }

  nettest::LoopbackServer game_{nettest::EchoSession};
  testsupport::HttpTestServer http_;
  fs::path root_;
};

TEST_P(FinalizerErrorTest, BecomesALoggedScriptErrorAndTheFramesGoOn) {
  const auto r = Run(GetParam());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("ran 300 frames and calls, jit true"), std::string::npos) << r.output;
  // Every finalizer error reaches the log with its traceback.
  int errors = 0;
  for (size_t at = r.output.find("finalizer bomb"); at != std::string::npos; ++errors) {
    const size_t next = r.output.find("finalizer bomb", at + 1);
    const size_t traceback = r.output.find("stack traceback:", at);
    EXPECT_LT(traceback, next) << "no traceback after the error at byte " << at << ":\n" << r.output.substr(at, 300);
    at = next;
  }
  EXPECT_GT(errors, 0) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, FinalizerErrorTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
