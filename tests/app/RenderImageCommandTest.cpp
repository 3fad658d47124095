// gamehost run with a game script that shows a model in a RenderImage on the demo's UI:
// the sizes come from the holder, the model is loaded from a bundle under modelRoot, bad
// arguments are script errors, and Dispose leaves no camera behind.
#include <gtest/gtest.h>

#include <string>

#include "support/DemoScriptRun.h"

namespace {

constexpr const char* kMain = R"(
local ri, frames = nil, 0

function Update()
  if not ri or not ri.modelRoot or ri.modelRoot.childCount == 0 then return end
  frames = frames + 1
  if frames == 5 then
    local hero = ri.modelRoot:GetChild(0)
    print("model " .. hero.gameObject.name .. " with " .. hero:Find("Sword").gameObject.name)
    ri:Dispose()
    print("after dispose: camera " .. tostring(ri:GetCamera()) .. ", object " ..
          tostring(EngineApi.GameObject.Find("RenderImageCamera")))
    print("then: " .. select(2, pcall(ri.GetWidth, ri)))
    GameHost.Util.QuitGame()
  end
end

function Main()
  GameHost.UIPackageHelper.AddPackage("HotUpdate")
  local view = UIKit.UIPackage.CreateObject("HotUpdate", "HotUpdateUI")
  UIKit.UIRoot.AddChild(view)
  ri = RenderImage.New(view:GetChild("box_bg"))
  local camera = ri:GetCamera()
  print("size " .. ri:GetWidth() .. "x" .. ri:GetHeight() .. ", camera " .. camera.gameObject.name ..
        " mask " .. camera.cullingMask .. ", root " .. ri.modelRoot.gameObject.name)
  print("nil holder: " .. select(2, pcall(RenderImage.New, nil)))
  print("bad turn: " .. select(2, pcall(ri.StartRotate, ri, 0/0)))
  GameHost.ResourceManager.Instance:LoadRes("models", "hero", function(hero)
    ri:LoadModel(hero)
    ri:StartRotate(30)
  end)
end
)";

TEST(RenderImageCommandTest, AModelShownInTheUiFromAGameScript) {
  auto run = testsupport::RunDemoWithScript(
      kMain, {{"bundles/models/hero.prefab", R"({"name": "Hero", "children": [{"name": "Sword"}]})"}}, 600);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // box_bg is 500 x 300 in the HotUpdate package.
  EXPECT_NE(run.output.find("size 500x300, camera RenderImageCamera mask 1, root model_root\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("nil holder: RenderImage.New: holder is nil"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("bad turn: RenderImage.StartRotate: delta is not a finite angle"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("model Hero with Sword\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("after dispose: camera nil, object nil\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("then: RenderImage is disposed"), std::string::npos) << run.output;
}

}  // namespace
