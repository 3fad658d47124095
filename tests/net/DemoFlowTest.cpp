// The demo game's scripts against the demo game server, through the gamehost
// executable: connect, log in, print the reply, quit.
#include <gtest/gtest.h>

#include "support/Command.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "DemoServerProcess.h"

namespace fs = std::filesystem;

// Starts a demo server, runs the gamehost executable against it on a temporary copy of the demo
// content, and checks the captured output. The server object must live until the run is over, and
// its port has to be in settings.json before gamehost starts.
TEST(DemoFlowTest, LogsInAndPrintsTheReply) {
  nettest::DemoServerProcess server(GH_BINARY_DIR "/demoserver");
  const fs::path work = fs::temp_directory_path() / ("demo-flow-" + std::to_string(::getpid()));
  // Process ids can recur, so a directory left by an earlier run is cleared first.
  fs::remove_all(work);
  fs::create_directories(work);
  fs::copy(fs::path(GH_SOURCE_DIR) / "content/demo", work / "app", fs::copy_options::recursive);
  fs::create_directories(work / "data");
  nlohmann::json settings;
  std::ifstream(work / "app/settings.json") >> settings;
  settings["socketPort"] = server.port();
  // The temporary stream closes at the end of this statement, so the file is complete before
  // gamehost starts.
  std::ofstream(work / "app/settings.json") << settings.dump(2);

  const std::string command = std::string(GH_BINARY_DIR "/gamehost run --platform desktop --frames 600") +
                              " --app " + (work / "app").string() + " --data " + (work / "data").string() + " 2>&1";
  const auto run = testsupport::RunCommand(command);
  const std::string& output = run.output;
  // EXPECT rather than ASSERT, so a failed run still reaches the removal of the work directory.
  EXPECT_EQ(run.exitCode, 0) << output;
  fs::remove_all(work);
  const auto sdkLogin = output.find("demo: logged in through the SDK");
  const auto connected = output.find("demo: connected to the game server at 127.0.0.1:" + std::to_string(server.port()));
  EXPECT_NE(sdkLogin, std::string::npos) << output;
  EXPECT_NE(connected, std::string::npos) << output;
  EXPECT_LT(sdkLogin, connected) << "the SDK login comes before the game server";
  EXPECT_NE(output.find("demo: LOGIN_REPLY result=0 playerId=10001: welcome, demo-player"), std::string::npos)
      << output;
  EXPECT_NE(output.find("demo: SERVER_PUSH #1: the demo world is open"), std::string::npos) << output;
}
