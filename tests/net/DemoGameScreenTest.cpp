// The demo's game screen as a person sees it: after the login to the demo game server the
// level's play setting afterPushSeconds keeps the demo on its game screen, and
// `gamehost run --screenshot` pictures it with the joystick where its UI package puts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "DemoServerProcess.h"
#include "engine/base/RegularFile.h"
#include "engine/render/Texture2D.h"
#include "support/Command.h"

namespace fs = std::filesystem;

namespace {

// The package Game's GameUI (640 x 1136): its background, hint text and the joystick's knob.
const fs::path kGameUi = "bundles/ui/game/game_fui/game_fui.uipkg.json";

struct Box {
  float x, y, width, height;
};

Box ChildBox(const nlohmann::json& package, const std::string& name) {
  for (const auto& child : package["components"][0]["children"])
    if (child["name"] == name) return {child["x"], child["y"], child["width"], child["height"]};
  ADD_FAILURE() << "GameUI has no " << name;
  return {};
}

}  // namespace

TEST(DemoGameScreenTest, TheGameScreenAfterTheLoginShowsTheJoystickWhereItsPackageSays) {
  nettest::DemoServerProcess server(GH_BINARY_DIR "/demoserver");
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / ("gh_demo_game_screen_" + std::to_string(rd()));
  fs::create_directories(root);
  fs::copy(fs::path(GH_SOURCE_DIR) / "content/demo", root / "source", fs::copy_options::recursive);
  nlohmann::json settings = nlohmann::json::parse(std::ifstream(root / "source/settings.json"));
  settings.erase("webUrl");  // starts on the installed content
  settings["socketPort"] = server.port();
  std::ofstream(root / "source/settings.json") << settings.dump(2);
  std::ofstream(root / "source/bundles/demo/level/play.txt") << "afterPushSeconds = 30\nwalkPath = 0\n";
  const nlohmann::json package = nlohmann::json::parse(std::ifstream(root / "source" / kGameUi));
  const std::string gamehost = std::string(GH_BINARY_DIR) + "/gamehost ";
  auto pack = testsupport::RunCommand(gamehost + "pack " + (root / "source").string() + " --version 1.0.0 --app " +
                                      (root / "app").string() + " 2>&1");
  ASSERT_EQ(pack.exitCode, 0) << pack.output;
  const fs::path shot = root / "game.png";
  // 150 frames: the login screen's half second, the SDK login, the level, the server's push.
  auto run = testsupport::RunCommand(gamehost + "run --app " + (root / "app").string() + " --data " +
                                     (root / "data").string() + " --fixed-frame-time --frames 150 --screenshot 150:" +
                                     shot.string() + " 2>&1");
  const std::string bytes = fs::exists(shot) ? engine::ReadRegularFile(shot.string()) : "";
  fs::remove_all(root);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("demo: the level is ready"), std::string::npos) << run.output;
  // The push came and the demo stayed on its game screen until --frames ended it.
  EXPECT_NE(run.output.find("demo: SERVER_PUSH #1: the demo world is open"), std::string::npos) << run.output;

  engine::render::Texture2D picture(1, 1);
  std::string error;
  ASSERT_TRUE(picture.LoadImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &error)) << error;
  ASSERT_EQ(picture.width(), 1280);
  ASSERT_EQ(picture.height(), 720);
  const double scale = 720.0 / 1136.0, left = (1280 - 640 * scale) / 2;
  auto at = [&](double uiX, double uiY) {  // image rows run top down, texture rows bottom up
    return picture.GetPixel(static_cast<int>(left + uiX * scale), 719 - static_cast<int>(uiY * scale));
  };
  auto sum = [](glm::vec4 c) { return c.r + c.g + c.b; };
  // The game screen's own background (green ground) lies over the update screen's (blue).
  const glm::vec4 ground = at(320, 500);
  EXPECT_GT(ground.g, ground.b + 0.05f);
  EXPECT_GT(ground.g, ground.r + 0.05f);
  // The knob: a blue box over its whole rectangle, and nothing blue just outside it.
  const Box knob = ChildBox(package, "joystick_button");
  int blue = 0, cells = 0;
  for (float y = knob.y + 10; y < knob.y + knob.height - 10; y += 4)
    for (float x = knob.x + 10; x < knob.x + knob.width - 10; x += 4, ++cells) {
      const glm::vec4 c = at(x, y);
      blue += c.b > 0.6f && c.b > c.r + 0.3f;
    }
  EXPECT_GT(blue, cells * 8 / 10) << blue << " of " << cells;
  for (auto [x, y] : {std::pair{knob.x - 12, knob.y + knob.height / 2}, {knob.x + knob.width + 12, knob.y + knob.height / 2},
                      {knob.x + knob.width / 2, knob.y + knob.height + 12}})
    EXPECT_LT(at(x, y).b, 0.3f) << x << "," << y;
  // The hint line shows its text in white.
  const Box hint = ChildBox(package, "hint");
  int white = 0;
  for (float y = hint.y; y < hint.y + hint.height; ++y)
    for (float x = hint.x; x < hint.x + 300; ++x) white += sum(at(x, y)) > 2.4f;
  EXPECT_GT(white, 10);
}
