// The demo content as `gamehost pack` makes it: the update screen's UI package (with its
// atlas), the string table and the fixed translation table land where the localisation
// manager and the update screen look for them. A probe Main.lua replaces the demo's own
// (which would log in to a game server) and prints what it finds.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/Command.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProbe = R"(
function Main()
  GameHost.UIPackageHelper.AddPackage("HotUpdate")
  print("probe: package " .. tostring(UIKit.UIPackage.HasPackage("HotUpdate")))
  local view = UIKit.UIPackage.CreateObject("HotUpdate", "HotUpdateUI")
  print("probe: button " .. view:GetChild("Button_OK").title)
  GameHost.Util.QuitGame()
end
)";

class DemoContentTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("gh_demo_content_" + std::to_string(rd()));
    fs::create_directories(root_);
    fs::copy(fs::path(GH_SOURCE_DIR) / "content/demo", root_ / "source", fs::copy_options::recursive);
    std::ofstream(root_ / "source/Lua/Main.lua") << kProbe;
    // No package server here: without "webUrl" the phone starts on the installed content.
    nlohmann::json settings = nlohmann::json::parse(std::ifstream(root_ / "source/settings.json"));
    settings.erase("webUrl");
    std::ofstream(root_ / "source/settings.json") << settings.dump(2);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Gamehost(const std::string& args) {
    auto r = testsupport::RunCommand(std::string(GH_BINARY_DIR) + "/gamehost " + args + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
  }

  fs::path root_;
};

TEST_P(DemoContentTest, UpdateScreenPackageAndTranslationsLoad) {
  Gamehost("pack " + (root_ / "source").string() + " --version 1.0.0 --app " + (root_ / "app").string());
  for (const char* file : {"ui/hotupdate/hotupdate_fui.abpak", "ui/hotupdate/hotupdate_atlas0.abpak",
                           "uixml/zh_cn.abpak", "other/i18n_fixed.abpak"})
    EXPECT_TRUE(fs::is_regular_file(root_ / "app/StreamingAssets" / file)) << file;

  const std::string out = Gamehost("run --app " + (root_ / "app").string() + " --data " + (root_ / "data").string() +
                                   " --platform " + GetParam() + " --frames 300");
  EXPECT_NE(out.find("probe: package true"), std::string::npos) << out;
  // The string table's text, not the package's own "OK": the table was loaded first.
  EXPECT_NE(out.find("probe: button 确定"), std::string::npos) << out;
  EXPECT_EQ(out.find("i18n_fixed文件不存在！"), std::string::npos) << out;
  EXPECT_EQ(out.find("translation table"), std::string::npos) << out;
  EXPECT_EQ(out.find("UI bundle"), std::string::npos) << out;
  EXPECT_EQ(out.find("UI string table"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Platforms, DemoContentTest, ::testing::Values("desktop", "android"));

}  // namespace
