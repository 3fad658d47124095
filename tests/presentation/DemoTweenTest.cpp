// The demo's login screen: a tween fills its progress before the SDK login, and
// --ui-trace shows every step of it. Run through gamehost on the packed demo content
// (no package server, no game server: the run ends after the login attempt).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "support/Command.h"

namespace fs = std::filesystem;

TEST(DemoTweenTest, LoginProgressTweenShowsInTheUiTraceBeforeTheLogin) {
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / ("gh_demo_tween_" + std::to_string(rd()));
  fs::create_directories(root);
  fs::copy(fs::path(GH_SOURCE_DIR) / "content/demo", root / "source", fs::copy_options::recursive);
  nlohmann::json settings = nlohmann::json::parse(std::ifstream(root / "source/settings.json"));
  settings.erase("webUrl");  // starts on the installed content
  settings["socketPort"] = 1;  // nothing listens: the demo quits after the login
  std::ofstream(root / "source/settings.json") << settings.dump(2);
  const std::string gamehost = std::string(GH_BINARY_DIR) + "/gamehost ";
  auto pack = testsupport::RunCommand(gamehost + "pack " + (root / "source").string() + " --version 1.0.0 --app " +
                                      (root / "app").string() + " 2>&1");
  ASSERT_EQ(pack.exitCode, 0) << pack.output;
  auto run = testsupport::RunCommand(gamehost + "run --app " + (root / "app").string() + " --data " +
                                     (root / "data").string() + " --platform android --ui-trace --frames 600 2>&1");
  fs::remove_all(root);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  size_t at = 0;
  for (const char* step : {"0%", "25%", "50%", "75%", "100%"}) {
    const std::string line = std::string("[ui] Login/title text \"logging in ") + step + "\"";
    const size_t found = run.output.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << run.output;
    at = found;
  }
  EXPECT_NE(run.output.find("demo: logged in through the SDK", at), std::string::npos) << run.output;
}
