// gamehost run with a game script that drives the visual effects: GreyScreen's amount is
// kept within 0..1 from the next frame, GhostEffect's members read back as set, and a skin
// combined without its shader bundle is an error in the log with the function never called.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/Command.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMain = R"(
local grey, ghost, frames = nil, nil, 0

function Update()
  frames = frames + 1
  if frames == 3 then
    print("grey " .. grey.curShader.name .. " " .. grey.grayScaleAmount)
    print("ghost " .. ghost.Duration .. " " .. ghost.Interval .. " " .. ghost.FadeoutTime .. " " ..
          tostring(ghost.IncludeMeshFilter))
    GameHost.Util.QuitGame()
  end
end

function Main()
  grey = EngineApi.GameObject.New("FxCamera"):AddComponent(GreyScreen)
  grey.curShader = EngineApi.Shader.Find("Hidden/GreyScale")
  grey.grayScaleAmount = 2
  ghost = EngineApi.GameObject.New("Ghosty"):AddComponent(GhostEffect)
  ghost.Interval = 0
  ghost.FadeoutTime = 0
  ghost:Play()
  GameHost.CombineSkin.CombineObject(EngineApi.GameObject.New("Bare"), {}, true, function() print("combined") end)
end
)";

TEST(EffectsCommandTest, AGameScriptDrivesTheEffects) {
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / ("gh_effects_" + std::to_string(rd()));
  fs::create_directories(root);
  fs::copy(fs::path(GH_SOURCE_DIR) / "content/demo", root / "source", fs::copy_options::recursive);
  nlohmann::json settings = nlohmann::json::parse(std::ifstream(root / "source/settings.json"));
  settings.erase("webUrl");  // no package server: the start runs on the installed content
  std::ofstream(root / "source/settings.json") << settings.dump(2);
  std::ofstream(root / "source/Lua/Main.lua") << kMain;
  const std::string gamehost = std::string(GH_BINARY_DIR) + "/gamehost";
  auto packed = testsupport::RunCommand(gamehost + " pack " + (root / "source").string() +
                                        " --version 1.0.0 --app " + (root / "app").string() + " 2>&1");
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  auto run = testsupport::RunCommand(gamehost + " run --app " + (root / "app").string() + " --data " +
                                     (root / "data").string() + " --frames 300 2>&1");
  fs::remove_all(root);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("grey Hidden/GreyScale 1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ghost 5 0 0 true\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("CombineSkin: the shader Shader/ToonShader was not loaded"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("combined"), std::string::npos) << run.output;
}

}  // namespace
