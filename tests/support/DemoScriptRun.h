#pragma once
// Runs a game script on the demo's content through `gamehost pack` and `gamehost run`: the
// demo's source copied to a scratch folder with `main` as its Lua/Main.lua and `files`
// (paths under the source folder) added, started on the installed content (no package
// server). A failed pack is the result, with its output.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "support/Command.h"

namespace testsupport {

inline CommandResult RunDemoWithScript(const std::string& main, const std::map<std::string, std::string>& files,
                                       int frames) {
  namespace fs = std::filesystem;
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / ("gh_demo_script_" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(root);
  fs::copy(fs::path(GH_SOURCE_DIR) / "content/demo", root / "source", fs::copy_options::recursive);
  nlohmann::json settings = nlohmann::json::parse(std::ifstream(root / "source/settings.json"));
  settings.erase("webUrl");
  std::ofstream(root / "source/settings.json") << settings.dump(2);
  std::ofstream(root / "source/Lua/Main.lua") << main;
  for (const auto& [path, text] : files) {
    fs::create_directories((root / "source" / path).parent_path());
    std::ofstream(root / "source" / path) << text;
  }
  const std::string gamehost = std::string(GH_BINARY_DIR) + "/gamehost";
  CommandResult result = RunCommand(gamehost + " pack " + (root / "source").string() + " --version 1.0.0 --app " +
                                    (root / "app").string() + " 2>&1");
  if (result.exitCode == 0)
    result = RunCommand(gamehost + " run --app " + (root / "app").string() + " --data " + (root / "data").string() +
                        " --frames " + std::to_string(frames) + " 2>&1");
  fs::remove_all(root);
  return result;
}

}  // namespace testsupport
