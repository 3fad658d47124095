// gamehost run with a game script that drives the visual effects: GreyScreen's amount is
// kept within 0..1 from the next frame, GhostEffect's members read back as set, and a skin
// combined without its shader bundle is an error in the log with the function never called.
#include <gtest/gtest.h>

#include <string>

#include "support/DemoScriptRun.h"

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
  auto run = testsupport::RunDemoWithScript(kMain, {}, 300);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("grey Hidden/GreyScale 1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ghost 5 0 0 true\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("CombineSkin: the shader Shader/ToonShader was not loaded"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("combined"), std::string::npos) << run.output;
}

}  // namespace
