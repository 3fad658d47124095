// The update flow end to end on an emulated phone: content packed by the packer, the
// package server's tree served by nginx, the host booted through Main.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/AppConst.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/platform/Application.h"
#include "engine/platform/DeviceProfile.h"
#include "engine/scene/GameObject.h"
#include "hotupdate/HotUpdateManager.h"
#include "hotupdate/HotUpdateUI.h"
#include "pack/Packer.h"
#include "support/HostFixture.h"
#include "support/Nginx.h"
#include "util/Util.h"

namespace fs = std::filesystem;
using GameHost::HotUpdateManager;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class UpdateFlowTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    nginx_ = std::make_unique<testsupport::Nginx>(Root() / "www");
    MakeSource("src1", "1.0.0");
    MakeSource("src2", "1.0.1");
    WriteFile(Root() / "src2/bundles/b2/data.txt", "changed in 1.0.1");
    Pack("src1", "1.0.0", AppDir(), "");
    Pack("src2", "1.0.1", Root() / "app2", Root() / "www");
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    engine::Settings::Set({{"webUrl", nginx_->Url("/")}, {"packageIdentifier", "com.gamehost.flowtest"}, {"hotupdate.retryDelayMs", 1},
                           {"hotupdate.retryDelayMaxMs", 4}, {"hotupdate.fileAttempts", 3}});
    GameHost::AppConst::ApplyBuildSettings();
    HotUpdateManager::SetAutoConfirm(true);
    // The update screen's object, as the boot scene holds it.
    auto screen = engine::GameObject::Create(GameHost::HotUpdateUI::kComponent);
    screen->AddComponent<GameHost::HotUpdateUI>();
  }
  void TearDown() override {
    HotUpdateManager::SetAutoConfirm(false);
    nginx_.reset();
    HostFixture::TearDown();
  }

  void MakeSource(const std::string& name, const std::string& version) {
    const fs::path s = Root() / name;
    WriteFile(s / "settings.json", R"({"packageIdentifier":"com.gamehost.flowtest"})");
    WriteFile(s / "Lua/Main.lua", "-- " + version + "\nfunction Main() flowStarted = '" + version + "' end\n");
    for (int i = 1; i <= 3; ++i) WriteFile(s / ("bundles/b" + std::to_string(i) + "/data.txt"), "bundle " + std::to_string(i));
  }
  void Pack(const std::string& src, const std::string& version, const fs::path& app, const fs::path& server) {
    pack::PackOptions o;
    o.source = Root() / src;
    o.version = version;
    o.app = app;
    o.server = server;
    if (!server.empty()) o.baseUrl = nginx_->Url("/");
    pack::Pack(o);
  }
  fs::path Root() const { return AppDir().parent_path(); }
  fs::path ServerContent() const { return Root() / "www/android/StreamingAssets"; }
  fs::path Data() const { return GameHost::Util::DataPath(); }

  // Steps frames until the game started or a failure box was shown.
  bool RunUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 20000; ++i) {
      if (done()) return true;
      RunFrames(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
  }
  static std::shared_ptr<GameHost::HotUpdateUI> Screen() { return HotUpdateManager::Instance()->hotUpdateUI; }
  static bool Started() { return GameHost::LuaManager::RunningState() != nullptr; }
  static bool Failed(const std::string& key) { return engine::Log::Contains("hot update: failure box " + key); }

  std::unique_ptr<testsupport::Nginx> nginx_;
};

TEST_F(UpdateFlowTest, DownloadsOnlyWhatChangedVersionLastThenStartsTheGame) {
  Boot();
  ASSERT_TRUE(RunUntil([] { return Started() || Failed("hotupdate_code_005"); }));
  ASSERT_TRUE(Started());
  EXPECT_EQ(Eval<std::string>("flowStarted"), "1.0.1");
  EXPECT_EQ(GameHost::AppConst::Version, "1.0.1");
  EXPECT_TRUE(HotUpdateManager::Instance()->updateFinished);
  EXPECT_EQ(ReadAll(Data() / "version.txt"), ReadAll(ServerContent() / "version.txt"));
  EXPECT_EQ(ReadAll(Data() / "b2.abpak"), ReadAll(ServerContent() / "b2.abpak"));
  // Unchanged bundles stay the package's copies.
  EXPECT_FALSE(fs::exists(Data() / "b1.abpak"));
  EXPECT_FALSE(fs::exists(Data() / "b3.abpak"));
  EXPECT_TRUE(engine::Log::Contains("------>>>canUpdate:b2.abpak"));
}

// The server's version against the installed 1.0.0: which outcome follows.
TEST_F(UpdateFlowTest, TheServerVersionDecidesTheOutcome) {
  struct Case {
    const char* server;
    bool starts;
    const char* log;
  };
  const Case cases[] = {
      {"Version=1.1.0", false, ""},                            // new package box
      {"Version=1.0.0", true, ""},                             // current
      {"Version=2.0.0", true, ""},                             // the first number is not compared
      {"Version=1.0", false, "版本号不符合规则, 示例(1.20.3)"},  // the flow stops
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    TearDown();
    SetUp();
    WriteFile(ServerContent() / "version.txt", c.server);
    Boot();
    RunUntil([&] { return Started() || (*c.log && engine::Log::Contains(c.log)) || !Screen()->apkUrl.empty(); });
    EXPECT_EQ(Started(), c.starts);
    if (!c.starts && !*c.log) {
      EXPECT_EQ(Screen()->apkUrl, nginx_->Url("/android/com.gamehost.flowtest.apk"));
    }
    if (*c.log) {
      EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, c.log));
    }
    EXPECT_FALSE(fs::exists(Data() / "b2.abpak")) << "nothing downloaded";
  }
}

// A file the server cannot give: a bounded number of attempts, the failure box once;
// its retry completes the update once the server is mended.
TEST_F(UpdateFlowTest, AMissingFileEndsInOneFailureBoxAndTheRetryCompletes) {
  const fs::path b2 = ServerContent() / "b2.abpak";
  fs::rename(b2, Root() / "b2.saved");
  Boot();
  ASSERT_TRUE(RunUntil([] { return Failed("hotupdate_code_005"); }));
  RunFrames(30);
  EXPECT_FALSE(Started());
  EXPECT_FALSE(HotUpdateManager::Instance()->updateFinished);
  int boxes = 0, attempts = 0;
  for (const auto& e : engine::Log::Entries()) {
    boxes += e.text.find("failure box hotupdate_code_005") != std::string::npos;
    attempts += e.text.find("b2.abpak?v=1.0.1 failed (attempt") != std::string::npos;
  }
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(attempts, 3);
  EXPECT_FALSE(fs::exists(Data() / "version.txt")) << "no version beside missing content";
  fs::rename(Root() / "b2.saved", b2);
  Screen()->ClickOK();  // the retry button
  ASSERT_TRUE(RunUntil([] { return Started(); }));
  EXPECT_EQ(ReadAll(Data() / "version.txt"), ReadAll(ServerContent() / "version.txt"));
}

// A server file whose bytes differ from the list is never taken.
TEST_F(UpdateFlowTest, AFileWithTheWrongDigestIsNotKept) {
  WriteFile(ServerContent() / "b2.abpak", "not the listed bytes");
  Boot();
  ASSERT_TRUE(RunUntil([] { return Failed("hotupdate_code_005"); }));
  EXPECT_TRUE(engine::Log::Contains(" Md5值不对"));
  EXPECT_FALSE(fs::exists(Data() / "b2.abpak"));
}

TEST_F(UpdateFlowTest, TooLittleDiskSpaceShowsItsBoxBeforeAnyDownload) {
  engine::DeviceProfile::Set({{"freeDiskSpace", 100}});
  Boot();
  ASSERT_TRUE(RunUntil([] { return Failed("hotupdate_code_003"); }));
  EXPECT_TRUE(HotUpdateManager::Instance()->updateFinished);
  EXPECT_FALSE(fs::exists(Data() / "b2.abpak"));
}

// With a content key only a list signed by it is used.
TEST_F(UpdateFlowTest, AnUnsignedOrTamperedListIsRefusedWhenAKeyIsSet) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
  };
  const Case cases[] = {
      {"no signature", [](const fs::path& c) { fs::remove(c / "files.txt.sig"); }},
      {"tampered list", [](const fs::path& c) { std::ofstream(c / "files.txt", std::ios::app) << "extra|0|0\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const fs::path key = Root() / "key.pem";
    ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out " + key.string() + " 2>/dev/null").c_str()), 0);
    pack::PackOptions o;
    o.source = Root() / "src2";
    o.version = "1.0.1";
    o.app = Root() / "app2";
    o.server = Root() / "www";
    o.baseUrl = nginx_->Url("/");
    o.signKey = key;
    pack::Pack(o);
    const std::string pub = (Root() / "pub.pem").string();
    ASSERT_EQ(std::system(("openssl pkey -in " + key.string() + " -pubout -out " + pub).c_str()), 0);
    engine::Settings::SetValue("contentPublicKey", ReadAll(pub));
    c.spoil(ServerContent());
    Boot();
    ASSERT_TRUE(RunUntil([] { return Failed("hotupdate_code_005"); }));
    EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "files.txt refused: "));
    EXPECT_FALSE(fs::exists(Data() / "b2.abpak"));
  }
}

}  // namespace
