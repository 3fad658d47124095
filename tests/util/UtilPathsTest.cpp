/*
 * Checks how file and bundle locations are put together from the application's directories, its
 * name and the platform. The fixture points these directories into a scratch directory, and the
 * tests create or remove files there to switch between downloaded and packaged content. Path
 * functions return text, while GetFileText turns such addresses back into real files and reads
 * them.
 */
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "UtilTestFiles.h"
#include "core/AppConst.h"
#include "engine/platform/Application.h"
#include "engine/Engine.h"
#include "util/Util.h"

namespace GameHost {
namespace {

using engine::Application;
using engine::RuntimePlatform;

// Holds a fresh scratch directory for each test. Engine::Reset runs before the directories are set
// and again afterwards, so settings of one test do not reach the next.
class UtilPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    app_ = (dir_.path() / "app").string();
    content_ = app_ + "/StreamingAssets";
    data_ = (dir_.path() / "data").string();
    Application::SetDataPath(app_);
    Application::SetStreamingAssetsPath(content_);
    Application::SetPersistentDataPath(data_);
  }
  void TearDown() override {
    engine::Engine::Reset();
  }
  testing::ScratchDir dir_;
  std::string app_, content_, data_;
};

TEST_F(UtilPathsTest, DataPathUsesTheLowerCasedAppName) {
  EXPECT_EQ(Util::DataPath(), data_ + "/demo/");
  AppConst::AppName = "MyGame";
  EXPECT_EQ(Util::DataPath(), data_ + "/mygame/");
}

TEST_F(UtilPathsTest, ContentRootPerPlatform) {
  Application::SetPlatform(RuntimePlatform::Desktop);
  EXPECT_EQ(Util::AppContentPath(), content_ + "/");
  EXPECT_EQ(Util::GetRelativePath(), "file://" + content_ + "/");
  Application::SetPlatform(RuntimePlatform::Android);
  // On Android packaged content lies inside the application archive, hence the jar address; the
  // relative path points to the downloaded data instead of the package.
  EXPECT_EQ(Util::AppContentPath(), "jar:file://" + app_ + "!/assets/");
  EXPECT_EQ(Util::GetRelativePath(), "file:///" + data_ + "/demo/");
}

TEST_F(UtilPathsTest, DownloadedBundleWinsOverThePackagedOne) {
  for (RuntimePlatform platform : {RuntimePlatform::Desktop, RuntimePlatform::Android}) {
    Application::SetPlatform(platform);
    // No packaged file exists here, so this path is returned as a fallback without a check that it
    // can be opened.
    EXPECT_EQ(Util::GetAssetBundlePath("UI/Main.abpak"), content_ + "/ui/main.abpak");
    // The manifest name StreamingAssets keeps its capitals, whereas bundle names are lower-cased.
    EXPECT_EQ(Util::GetAssetBundlePath("StreamingAssets"), content_ + "/StreamingAssets");
    std::string downloaded = dir_.Write("data/demo/ui/main.abpak", "bundle");
    EXPECT_EQ(Util::GetAssetBundlePath("UI/Main.abpak"), downloaded);
    // Once the download is gone the packaged path must come back, so the lookup may not remember
    // its earlier answer.
    std::filesystem::remove(downloaded);
    EXPECT_EQ(Util::GetAssetBundlePath("UI/Main.abpak"), content_ + "/ui/main.abpak");
    // A directory of that name is not a file.
    std::filesystem::create_directories(data_ + "/demo/ui/main.abpak");
    EXPECT_EQ(Util::GetAssetBundlePath("ui/main.abpak"), content_ + "/ui/main.abpak");
    // Clears the directory for the next platform, which starts again without a download.
    std::filesystem::remove_all(data_ + "/demo/ui");
  }
  std::string manifest = dir_.Write("data/demo/StreamingAssets", "manifest");
  EXPECT_EQ(Util::GetAssetBundlePath("StreamingAssets"), manifest);
}

TEST_F(UtilPathsTest, BundleAddressesForTheHttpRequest) {
  Application::SetPlatform(RuntimePlatform::Android);
  EXPECT_EQ(Util::GetAssetBundlePathByWWW("ui/Main.abpak"), "jar:file://" + app_ + "!/assets/ui/Main.abpak");
  dir_.Write("data/demo/ui/Main.abpak", "bundle");
  EXPECT_EQ(Util::GetAssetBundlePathByWWW("ui/Main.abpak"), "file:///" + data_ + "/demo/ui/Main.abpak");
  // The name is used unchanged: the lower-case name is another file.
  EXPECT_EQ(Util::GetAssetBundlePathByWWW("ui/main.abpak"), "jar:file://" + app_ + "!/assets/ui/main.abpak");
  Application::SetPlatform(RuntimePlatform::Desktop);
  // The same downloaded file as above, but the desktop address starts with two slashes where
  // Android adds three.
  EXPECT_EQ(Util::GetAssetBundlePathByWWW("ui/Main.abpak"), "file://" + data_ + "/demo/ui/Main.abpak");
  EXPECT_EQ(Util::GetAssetBundlePathByWWW("ui/other.abpak"), "file://" + content_ + "/ui/other.abpak");
}

TEST_F(UtilPathsTest, FileTextReadsContentAddresses) {
  Application::SetPlatform(RuntimePlatform::Android);
  // The byte order mark in front must not appear in the text that is read.
  dir_.Write("app/StreamingAssets/Config/a.txt", "\xEF\xBB\xBFpackaged");
  std::string downloaded = dir_.Write("data/demo/b.txt", "downloaded");
  // The archive address is mapped to the content directory on disk, so it reads the same file as
  // the plain path below.
  EXPECT_EQ(Util::GetFileText(Util::AppContentPath() + "Config/a.txt"), "packaged");
  EXPECT_EQ(Util::GetFileText(content_ + "/Config/a.txt"), "packaged");
  EXPECT_EQ(Util::GetFileText(Util::GetRelativePath() + "b.txt"), "downloaded");
  // A step out of the content directory and an address in another package are invalid arguments; a
  // well-formed address without a file is a runtime error.
  EXPECT_THROW(Util::GetFileText(Util::AppContentPath() + "../settings.json"), std::invalid_argument);
  EXPECT_THROW(Util::GetFileText("jar:file:///other.apk!/assets/Config/a.txt"), std::invalid_argument);
  EXPECT_THROW(Util::GetFileText(Util::AppContentPath() + "Config/none.txt"), std::runtime_error);
}

}  // namespace
}  // namespace GameHost
