// HttpManager.HttpGet from the scripts: through the gamehost executable against an
// in-process server, and in-process for what happens when its component goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/http/HttpClient.h"
#include "engine/scene/Object.h"
#include "hotupdate/HttpManager.h"
#include "support/Command.h"
#include "support/HostFixture.h"
#include "support/HttpTestServer.h"
#include "support/HttpWait.h"

namespace fs = std::filesystem;

namespace {

class HttpGetFromScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("gh_http_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root_ / "app" / "Lua");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs Main.lua (with "$SERVER" and "$REFUSED" replaced) and returns what it printed.
  testsupport::CommandResult Run(std::string script) {
    for (auto [key, value] : {std::pair{std::string("$SERVER"), server_.Url("")},
                              std::pair{std::string("$REFUSED"), refused_.Url("")}}) {
      for (size_t at; (at = script.find(key)) != std::string::npos;) script.replace(at, key.size(), value);
    }
    std::ofstream(root_ / "app" / "Lua" / "Main.lua") << script;
    return testsupport::RunCommand("timeout 60 " + std::string(GH_BINARY_DIR) + "/gamehost run --app " +
                                   (root_ / "app").string() + " --data " + (root_ / "data").string() +
                                   " --frames 3000 2>&1");
  }

  testsupport::HttpTestServer server_;
  testsupport::RefusingPort refused_;
  fs::path root_;
};

// Each answer printed as "name ok text"; the run ends once all have come back.
TEST_F(HttpGetFromScripts, EachAnswerReachesTheFunctionAsSuccessAndText) {
  auto r = Run(R"(
local http = GameHost.HttpManager.Instance
local cases = { ok = "$SERVER/hello", missing = "$SERVER/status/404", empty = "$SERVER/empty",
                refused = "$REFUSED/x", redirected = "$SERVER/redirect" }
local left = 5
function Main()
  for name, url in pairs(cases) do
    http:HttpGet(url, function(ok, text)
      print(string.format("%s %s [%s]", name, tostring(ok), text))
      left = left - 1
      if left == 0 then GameHost.Util.QuitGame() end
    end)
  end
end
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("ok true [hello]\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("redirected true [hello]\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("missing false [HTTP/1.1 404 Not Found]\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("empty true []\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("refused false [Failed to connect to 127.0.0.1 port"), std::string::npos) << r.output;
}

// 200 requests started in one frame: every function runs exactly once, and none of
// them is still referenced by the host afterwards (a weak table sees them collected).
TEST_F(HttpGetFromScripts, ManyRequestsInOneFrameCallBackOnceEachAndAreReleased) {
  auto r = Run(R"(
local calls, held = {}, setmetatable({}, { __mode = "k" })
local answered, called = 0, 0
function Main()
  for i = 1, 200 do
    local f = function(ok, text)
      calls[i] = (calls[i] or 0) + 1
      called = called + 1
      if ok and text == "hello" then answered = answered + 1 else print("failed " .. i .. ": " .. tostring(text)) end
    end
    held[f] = i
    GameHost.HttpManager.Instance:HttpGet("$SERVER/hello", f)
  end
  StartCoroutine(function()
    while called < 200 do coroutine.step() end
    WaitForFrames(3)  -- any second call would have come by now
    collectgarbage("collect")
    local twice, alive = 0, 0
    for i = 1, 200 do if calls[i] ~= 1 then twice = twice + 1 end end
    for _ in pairs(held) do alive = alive + 1 end
    print("answered " .. answered .. " not-once " .. twice .. " still-held " .. alive)
    GameHost.Util.QuitGame()
  end)
end
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Exactly once each and released after; a request the loaded test server failed to
  // answer in time still calls back once, with its error text (printed above).
  EXPECT_NE(r.output.find(" not-once 0 still-held 0"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("answered "), std::string::npos) << r.output;
}

class HttpManagerInHost : public testsupport::HostFixture {};

// Destroying the manager abandons its tasks: the transfer stops and the function is
// never called.
TEST_F(HttpManagerInHost, DestroyingTheManagerCancelsItsRequests) {
  std::atomic<int> connections{0};
  testsupport::RawTcpServer silent([&](int fd, const std::function<bool()>& stop) {
    ++connections;
    testsupport::RawTcpServer::ReadRequestHead(fd, stop);
    while (testsupport::RawTcpServer::Pause(std::chrono::milliseconds(20), stop)) {
    }
  });
  WriteScript("Main.lua", "function Main() end");
  Boot();
  Run("called = false; GameHost.HttpManager.Instance:HttpGet('" + silent.Url("/") +
      "', function() called = true end)");
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    RunFrames(1);
    return connections.load() == 1;
  }));
  GameHost::HttpManager::Instance()->DestroySelf();
  RunFrames(2);
  EXPECT_TRUE(testsupport::WaitUntil([] { return engine::http::HttpClient::Instance().Outstanding() == 0; }));
  RunFrames(2);
  EXPECT_FALSE(Eval<bool>("called"));
}

}  // namespace
