// gamehost run with a game script that shows a model in a RenderImage on the demo's UI:
// the sizes come from the holder, the model is loaded from a bundle under modelRoot, bad
// arguments are script errors, and Dispose leaves no camera behind.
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
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / ("gh_render_image_" + std::to_string(rd()));
  fs::create_directories(root);
  fs::copy(fs::path(GH_SOURCE_DIR) / "content/demo", root / "source", fs::copy_options::recursive);
  nlohmann::json settings = nlohmann::json::parse(std::ifstream(root / "source/settings.json"));
  settings.erase("webUrl");  // no package server: the start runs on the installed content
  std::ofstream(root / "source/settings.json") << settings.dump(2);
  std::ofstream(root / "source/Lua/Main.lua") << kMain;
  fs::create_directories(root / "source/bundles/models");
  std::ofstream(root / "source/bundles/models/hero.prefab") << R"({"name": "Hero", "children": [{"name": "Sword"}]})";
  const std::string gamehost = std::string(GH_BINARY_DIR) + "/gamehost";
  auto packed = testsupport::RunCommand(gamehost + " pack " + (root / "source").string() +
                                        " --version 1.0.0 --app " + (root / "app").string() + " 2>&1");
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  auto run = testsupport::RunCommand(gamehost + " run --app " + (root / "app").string() + " --data " +
                                     (root / "data").string() + " --frames 600 2>&1");
  fs::remove_all(root);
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
