// gamehost run --screenshot: a picture of the demo's update screen as a person would see
// it, checked where the UI package puts its objects; bad requests are clear errors.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/base/RegularFile.h"
#include "engine/render/Texture2D.h"
#include "support/Command.h"

namespace fs = std::filesystem;

namespace {

class ScreenshotCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("gh_screenshot_" + std::to_string(rd()));
    fs::create_directories(root_);
    fs::copy(fs::path(GH_SOURCE_DIR) / "content/demo", root_ / "source", fs::copy_options::recursive);
    // No package server: the phone starts on the installed content.
    nlohmann::json settings = nlohmann::json::parse(std::ifstream(root_ / "source/settings.json"));
    settings.erase("webUrl");
    std::ofstream(root_ / "source/settings.json") << settings.dump(2);
    auto packed = Gamehost("pack " + (root_ / "source").string() + " --version 1.0.0 --app " + App());
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
  }
  void TearDown() override { fs::remove_all(root_); }
  testsupport::CommandResult Gamehost(const std::string& args) {
    return testsupport::RunCommand(std::string(GH_BINARY_DIR) + "/gamehost " + args + " 2>&1");
  }
  std::string App() const { return (root_ / "app").string(); }
  std::string Run(const std::string& args) const {
    return "run --app " + App() + " --data " + (root_ / "data").string() + " " + args;
  }
  fs::path root_;
};

TEST_F(ScreenshotCommandTest, TheUpdateScreenIsDrawnWhereItsPackageSays) {
  const fs::path shot = root_ / "update.png";
  auto r = Gamehost(Run("--frames 3 --screenshot 3:" + shot.string()));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string bytes = engine::ReadRegularFile(shot.string());
  engine::render::Texture2D picture(1, 1);
  std::string error;
  ASSERT_TRUE(picture.LoadImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &error)) << error;
  ASSERT_EQ(picture.width(), 1280);  // the screen's size
  ASSERT_EQ(picture.height(), 720);
  // The package's HotUpdateUI is 640 x 1136, fitted to the height and centred.
  const double scale = 720.0 / 1136.0, left = (1280 - 640 * scale) / 2;
  auto at = [&](double uiX, double uiY) {  // image rows run top down, texture rows bottom up
    return picture.GetPixel(static_cast<int>(left + uiX * scale), 719 - static_cast<int>(uiY * scale));
  };
  auto sum = [](glm::vec4 c) { return c.r + c.g + c.b; };
  // Outside the UI: the empty screen (no camera: black).
  EXPECT_LT(sum(picture.GetPixel(100, 360)), 0.05f);
  // The background image "bg" (0, 0, 640, 1136) is a filled box.
  EXPECT_GT(sum(at(320, 300)), 0.3f);
  // The status line "title" (40, 1000, 560 x 36) shows its text in white.
  int white = 0;
  for (int y = 1000; y < 1036; ++y)
    for (int x = 40; x < 300; ++x) white += sum(at(x, y)) > 2.4f;
  EXPECT_GT(white, 10);
}

TEST_F(ScreenshotCommandTest, BadRequestsAreClearErrors) {
  for (const char* request : {"x.png", "0:x.png", "-1:x.png", "3:", "a3:x.png"}) {
    auto r = Gamehost(Run(std::string("--frames 1 --screenshot ") + request));
    EXPECT_EQ(r.exitCode, 2) << request << ": " << r.output;
    EXPECT_NE(r.output.find("expected FRAME:FILE.png"), std::string::npos) << r.output;
  }
  // A frame the run never reaches: no file, exit 1 with the reason.
  const fs::path late = root_ / "late.png";
  auto r = Gamehost(Run("--frames 2 --screenshot 5:" + late.string()));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("the run ended after 2 frames, before frame 5"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(late));
  // A folder that does not exist: exit 1, nothing left behind.
  const fs::path nowhere = root_ / "no/such/shot.png";
  r = Gamehost(Run("--frames 2 --screenshot 1:" + nowhere.string()));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("cannot write"), std::string::npos) << r.output;
}

// OSMesa is opened at the first picture: a library of that name without its functions (a
// stand-in found first on the library path) makes the picture fail with the reason.
TEST_F(ScreenshotCommandTest, AnOSMesaThatCannotBeLoadedIsThePicturesError) {
  fs::create_directories(root_ / "lib");
  fs::create_symlink("/lib/x86_64-linux-gnu/libz.so.1", root_ / "lib/libOSMesa.so.8");
  const fs::path shot = root_ / "shot.png";
  auto r = testsupport::RunCommand("LD_LIBRARY_PATH=" + (root_ / "lib").string() + " " + std::string(GH_BINARY_DIR) +
                                   "/gamehost " + Run("--frames 2 --screenshot 1:" + shot.string()) + " 2>&1");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("missing symbol OSMesaCreateContextAttribs in libOSMesa.so.8"), std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(shot));
}

}  // namespace
