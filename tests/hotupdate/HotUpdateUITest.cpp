// The update screen on the demo's own UI package and translation table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sstream>

#include "engine/assets/AssetBundle.h"
#include "engine/base/Log.h"
#include "engine/platform/ApkInstaller.h"
#include "engine/platform/Application.h"
#include "engine/platform/Java.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIPackageSource.h"
#include "engine/ui/UIPanel.h"
#include "hotupdate/HotUpdateManager.h"
#include "hotupdate/HotUpdateUI.h"
#include "resources/I18N_FixedTranslator.h"
#include "resources/UIPackageHelper.h"
#include "support/HostFixture.h"
#include "support/HttpTestServer.h"

namespace {

using namespace GameHost;

// Reads the demo content from the source tree in binary mode, so the bytes go into the bundles
// unchanged. A file that cannot be opened gives an empty string, not an error here.
std::string DemoFile(const std::string& relative) {
  std::ifstream in(std::string(GH_SOURCE_DIR) + "/content/demo/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A download whose state the test sets; it notes when it is released.
struct DownloadState {
  // A fraction from 0 to 1: the test that sets 0.5 expects the status line to say 50.
  double progress = 0;
  // `done` without `ok` is a failed download, because `succeeded()` needs both.
  bool done = false, ok = false, released = false;
  std::string url, path;
};

// The test and the download share one state object, so a test can steer the transfer while the
// screen owns the download, and can still read the state after the screen has destroyed it.
class FakeDownload : public FileDownload {
 public:
  explicit FakeDownload(std::shared_ptr<DownloadState> s) : s_(std::move(s)) {}
  // Nothing else sets `released`, so a true value proves that the screen let go of its download.
  ~FakeDownload() override { s_->released = true; }
  bool done() const override { return s_->done; }
  bool succeeded() const override { return s_->done && s_->ok; }
  double progress() const override { return s_->progress; }
  std::string error() const override { return "HTTP 404 Not Found"; }

 private:
  std::shared_ptr<DownloadState> s_;
};

// Each test gets real bundles on disk, a screen object with counting actions, and a scripted
// download. `SetUp` does not call `Init`, so a test can first change the content, the screen size
// or the actions.
class HotUpdateUITest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    // Cleared here and again in `TearDown`, so that neither the texts nor the packages of one test
    // carry over into the next.
    I18N_FixedTranslator::Reset();
    UIPackageHelper::Reset();
    Bundle("other/i18n_fixed.abpak", "i18n_fixed", DemoFile("bundles/Other/i18n_fixed/i18n_fixed.json"));
    Bundle("uixml/zh_cn.abpak", "zh_cn", DemoFile("bundles/uixml/zh_cn/zh_cn.xml"));
    // The UI package is kept as JSON source and has to be compiled before it goes into its bundle;
    // the two text assets go in as they are.
    Bundle("ui/hotupdate/hotupdate_fui.abpak", "hotupdate_fui",
           engine::ui::CompileUIPackageSource(DemoFile("bundles/ui/hotupdate/hotupdate_fui/hotupdate_fui.uipkg.json")));
    auto go = engine::GameObject::Create("HotUpdateUI");
    // The panel goes onto the object before the screen component and must be there by `Init`;
    // without one the screen falls back to the plain one, as the last test shows.
    go->AddComponent<engine::ui::UIPanel>(HotUpdateUI::kPackage, HotUpdateUI::kComponent);
    ui = go->AddComponent<HotUpdateUI>();
    download = std::make_shared<DownloadState>();
    // The first action counts continuing and the second counts retrying. The last one stands in
    // for the engine's download: it records the address and target path it was given and returns a
    // fake tied to `download`.
    ui->SetActions({[this] { ++continued; }, [this] { ++retried; }, nullptr,
                    [this](const std::string& url, const std::string& path) {
                      download->url = url;
                      download->path = path;
                      return std::make_unique<FakeDownload>(download);
                    }});
  }
  void TearDown() override {
    I18N_FixedTranslator::Reset();
    UIPackageHelper::Reset();
    HostFixture::TearDown();
  }
  void Bundle(const std::string& path, const std::string& asset, const std::string& bytes) {
    engine::AssetBundleBuilder builder;
    builder.Add(asset, bytes);
    const auto file = AppDir() / "StreamingAssets" / path;
    std::filesystem::create_directories(file.parent_path());
    builder.Write(file.string());
  }
  // Looks the child up through `mainView`, so it is for use after `Init`; the same holds for
  // `Page`, `BoxShown` and `Status`.
  engine::ui::UIObject* Child(const char* name) { return ui->mainView->GetChild(name); }
  // In these tests page 0 is the start and the size confirmation, 1 the offer of a new package,
  // and 2 a failure.
  int Page() { return ui->mainView->GetController("type")->selectedIndex(); }
  bool BoxShown() { return Child("Panel_Message")->shown(); }
  std::string Status() { return Child("title")->text(); }
  // Takes the expected text from the translation table the fixture installed, so these checks
  // follow a change of wording; the tests that spell out Chinese text do not.
  static std::string Text(const char* key, const std::vector<engine::FormatArg>& args = {}) {
    return I18NString::Format(key, args);
  }

  std::shared_ptr<HotUpdateUI> ui;
  std::shared_ptr<DownloadState> download;
  int continued = 0, retried = 0;
};

TEST_F(HotUpdateUITest, ConfirmationSizesUseTheLargestUnitUpToMegabytes) {
  // The unit is chosen before rounding: 1048575 bytes is still below a megabyte, and 1048575 /
  // 1024 = 1023.999 then prints as 1024.00KB. Megabytes are the last unit, so 5368709120 bytes,
  // which is beyond 32 bits, prints as 5120.00MB.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0B"},          {1023, "1023B"},        {1024, "1.00KB"},           {1536, "1.50KB"},
      {1048575, "1024.00KB"}, {1048576, "1.00MB"}, {1610612736, "1536.00MB"}, {5368709120, "5120.00MB"},
  };
  for (auto [bytes, text] : cases) EXPECT_EQ(HotUpdateUI::FormatDownloadSize(bytes), text) << bytes;
}

TEST_F(HotUpdateUITest, InitShowsTheStartPageWithBoxAndBarHiddenAndTheBackgroundFitted) {
  // Must come before `Init`, which fits the background to the root's size at that moment.
  engine::ui::UIRoot::SetSize(720, 1280);
  ui->Init();
  ASSERT_TRUE(ui->mainView);
  EXPECT_EQ(Page(), 0);
  EXPECT_FALSE(BoxShown());
  EXPECT_FALSE(Child("ProgressBar_Update")->visible());
  EXPECT_EQ(Child("ProgressBar_Update")->value(), 0);
  EXPECT_EQ(Child("ProgressBar_Update")->max(), 100);
  auto* bg = Child("bg");
  EXPECT_FLOAT_EQ(bg->height(), 1280);
  // Both sides scale by 1280 / 1136, about 1.127, which keeps the proportions. The width becomes
  // about 721.13, slightly more than the 720 available, so centring gives an x of about -0.56 and
  // no gap at either edge.
  EXPECT_FLOAT_EQ(bg->width(), 1280.0f / 1136.0f * 640.0f);
  EXPECT_FLOAT_EQ(bg->x(), (720 - bg->width()) * 0.5f);
  ui->ShowProgress();
  EXPECT_TRUE(Child("ProgressBar_Update")->visible());
}

TEST_F(HotUpdateUITest, TheConfirmationBoxShowsTheSizeAndItsButtonContinues) {
  ui->Init();
  ui->UpdateSize("1.0.1", "1024");
  EXPECT_EQ(ui->totalDownSize, 1024);
  EXPECT_TRUE(BoxShown());
  EXPECT_EQ(Child("RichTextField_Content")->text(), Text("hotupdate_code_008", {"1.00KB"}));
  EXPECT_NE(Child("RichTextField_Content")->text().find("1.00KB"), std::string::npos);
  EXPECT_EQ(Child("Button_OK")->title(), Text("hotupdate_code_009"));
  EXPECT_EQ(Page(), 0);
  EXPECT_TRUE(Child("Button_OK")->Click());
  EXPECT_FALSE(BoxShown());
  EXPECT_EQ(continued, 1);
  // The whole text has to be a number: trailing characters are rejected instead of being read as
  // 12.
  EXPECT_THROW(ui->UpdateSize("", "12x"), std::invalid_argument);
}

TEST_F(HotUpdateUITest, TheFailureBoxRetriesOnPageTwo) {
  ui->Init();
  ui->UpdateFail(Text("hotupdate_code_005"));
  EXPECT_EQ(Page(), 2);
  EXPECT_TRUE(BoxShown());
  EXPECT_EQ(Child("RichTextField_Content")->text(), "网络请求失败，请重试。");
  EXPECT_EQ(Child("Button_OK")->title(), "重试");
  EXPECT_TRUE(Child("failure_hint")->shown());
  Child("Button_OK")->Click();
  Child("Button_OK")->Click();  // hidden now: not pressed again
  EXPECT_EQ(retried, 1);
  EXPECT_EQ(continued, 0);
  // Calling the handler directly does not depend on the button being shown, unlike the ignored
  // second click above.
  ui->ClickOK();  // the action is kept after it ran
  EXPECT_EQ(retried, 2);
}

TEST_F(HotUpdateUITest, ProgressShowsBothSizesAndMovesTheBar) {
  ui->Init();
  ui->UpdateSize("", "2048");
  // Takes bytes received so far, while the bar's maximum comes from the earlier `UpdateSize`. The
  // status line puts a space before the unit, which the confirmation box does not.
  ui->UpdateProgress(1024);
  EXPECT_EQ(Status(), "正在下载 1.00 KB / 2.00 KB");
  EXPECT_EQ(Child("ProgressBar_Update")->value(), 1024);
  EXPECT_EQ(Child("ProgressBar_Update")->max(), 2048);
  ui->UpdateMsg("plain");
  EXPECT_EQ(Status(), "plain");
  ui->ClosePanel();
  EXPECT_FALSE(ui->mainView->visible());
}

TEST_F(HotUpdateUITest, TheNewPackageIsDownloadedWithProgressThenHandedToTheInstaller) {
  engine::Application::SetPlatform(engine::RuntimePlatform::Android);
  ui->Init();
  ui->DownloadNewClient(Text("hotupdate_code_002", {"1.0.0", "2.0.0"}), "http://127.0.0.1:1/app.apk");
  EXPECT_EQ(Page(), 1);
  EXPECT_EQ(Child("Button_OK")->title(), "下载");
  Child("Button_OK")->Click();
  EXPECT_FALSE(BoxShown());
  RunFrames(1);
  EXPECT_EQ(download->url, "http://127.0.0.1:1/app.apk");
  EXPECT_EQ(download->path, DataDir().string() + "/a.apk");
  // For a package the bar runs from 0 to 1 and shows the fraction itself, whereas a content update
  // uses byte counts.
  download->progress = 0.5;
  RunFrames(1);
  EXPECT_EQ(Status(), Text("hotupdate_code_013", {50}));
  EXPECT_EQ(Child("ProgressBar_Update")->value(), 0.5);
  EXPECT_EQ(Child("ProgressBar_Update")->max(), 1);
  // Both flags change before the next frame, because a frame that saw `done` without `ok` would
  // take the download for a failure. `progress` stays at 0.5, so the full bar checked below comes
  // from completion and not from a last progress value.
  download->done = download->ok = true;
  RunFrames(1);
  EXPECT_TRUE(download->released);
  EXPECT_EQ(Status(), Text("hotupdate_code_014"));
  EXPECT_EQ(Child("ProgressBar_Update")->value(), 1);
  EXPECT_TRUE(engine::java::InstalledPackages().empty()) << "installation waits one second";
  // These frames have to cover the one-second wait, so each must advance engine time by at least
  // 25 ms.
  RunFrames(40);
  EXPECT_EQ(engine::java::InstalledPackages(), std::vector<std::string>{DataDir().string() + "/a.apk"});
  EXPECT_TRUE(engine::Log::Contains("InstallApk: " + DataDir().string() + "/a.apk"));
}

// The engine's download behind the box, against a server that sends half the package
// and waits: the screen shows 50, and the package file appears only whole; a server
// that dies half-way leaves no file at all.
TEST_F(HotUpdateUITest, TheRealPackageDownloadShowsHalfWayAndWritesTheFileWholeOrNotAtAll) {
  engine::Application::SetPlatform(engine::RuntimePlatform::Android);
  GameHost::HotUpdateManager::Instance();  // binds the screen, with the engine's download to a file
  ui->Init();
  // Gives up after 2000 rounds, at least 10 seconds. The sleep gives the socket real time to move,
  // since frames alone could run through before any bytes arrive.
  const auto runUntil = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      if (done()) return true;
      RunFrames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  const std::filesystem::path apk = HotUpdateUI::ApkPath();
  // The broken transfer comes first, while no package exists yet; after a successful run the file
  // would be there and the checks for its absence would fail.
  for (const bool serverFinishes : {false, true}) {
    // Declared before the server so that it is destroyed after it: the handler holds a reference
    // and may read it until the server is gone. It is atomic because the test sets it while the
    // handler polls it.
    std::atomic<bool> release{false};
    testsupport::RawTcpServer server([&](int fd, const std::function<bool()>& stop) {
      if (!testsupport::RawTcpServer::ReadRequestHead(fd, stop)) return;
      const std::string half(1000, 'p');
      // Promises 2000 bytes while only 1000 follow, which is what makes the screen show 50.
      testsupport::RawTcpServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\nConnection: close\r\n\r\n");
      testsupport::RawTcpServer::Send(fd, half);
      // Holds the connection open half-way until the test sets `release` or the server is told to
      // stop.
      while (!release && testsupport::RawTcpServer::Pause(std::chrono::milliseconds(5), stop)) {
      }
      if (serverFinishes) testsupport::RawTcpServer::Send(fd, half);
      else testsupport::RawTcpServer::Reset(fd);
    });
    ui->DownloadNewClient("new", "http://127.0.0.1:" + std::to_string(server.port()) + "/app.apk");
    ui->ClickOK();
    // Seeing 50 proves that the first half has arrived, so the check for a missing file right
    // after it is not merely too early.
    ASSERT_TRUE(runUntil([&] { return Status() == Text("hotupdate_code_013", {50}); })) << Status();
    EXPECT_FALSE(std::filesystem::exists(apk)) << "half a package is never the package";
    release = true;
    if (serverFinishes) {
      ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(apk); }));
      EXPECT_EQ(std::filesystem::file_size(apk), 2000u);
    } else {
      // Waits for any other status, since the wording of the connection error is not fixed here.
      ASSERT_TRUE(runUntil([&] { return Status() != Text("hotupdate_code_013", {50}); })) << Status();
      EXPECT_FALSE(std::filesystem::exists(apk));
      // Searches for the package's name inside every file name, so a leftover partial file with an
      // added prefix or suffix is caught too.
      for (const auto& entry : std::filesystem::directory_iterator(apk.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(apk.filename().string()), std::string::npos) << entry.path();
    }
  }
}

TEST_F(HotUpdateUITest, AFailedPackageDownloadLeavesItsErrorInTheStatusLine) {
  ui->Init();
  ui->DownloadNewClient("new", "http://127.0.0.1:1/app.apk");
  ui->ClickOK();
  RunFrames(1);
  download->done = true;
  // As many frames as the successful test needs to reach the installer, so an installation that
  // was only delayed would show up below.
  RunFrames(40);
  EXPECT_EQ(Status(), "HTTP 404 Not Found");
  EXPECT_TRUE(download->released);
  EXPECT_TRUE(engine::java::InstalledPackages().empty());
  EXPECT_FALSE(BoxShown());
}

TEST_F(HotUpdateUITest, AnAbandonedDownloadIsReleased) {
  ui->Init();
  ui->DownloadNewClient("new", "http://127.0.0.1:1/app.apk");
  ui->ClickOK();
  RunFrames(2);
  // The download is not done at this point, so its release can only come from the screen going
  // away.
  engine::Destroy(&ui->gameObject());
  RunFrames(1);
  EXPECT_TRUE(download->released);
}

}  // namespace

namespace {

// Content that ships no usable screen: the host's plain screen takes its place under the
// object's name, so the status line, the boxes and the bar still show and the button
// still works.
TEST_F(HotUpdateUITest, WithoutAUsableScreenThePlainScreenShowsTheFlow) {
  // `prepare` spoils the content and returns the screen to test, which is not always the
  // fixture's; `log` is a part of the error that `Init` must log.
  struct Case {
    const char* what;
    std::function<std::shared_ptr<HotUpdateUI>()> prepare;
    const char* log;
  };
  const Case cases[] = {
      {"no UI package",
       [this] {
         // Works because the screen's bundle is not read until `Init`, which runs after this.
         std::filesystem::remove(AppDir() / "StreamingAssets/ui/hotupdate/hotupdate_fui.abpak");
         return ui;
       },
       "has no component HotUpdateUI"},
      {"a screen lacking a named child",
       [this] {
         // Registers a package under the screen's own package name with only `title` in it, so the
         // component is found but its first missing child is reported.
         engine::ui::UIPackage::AddPackage(engine::ui::CompileUIPackageSource(R"({"name": "HotUpdate", "components": [
             {"name": "HotUpdateUI", "children": [{"type": "text", "name": "title"}]}]})"),
                                           "HotUpdate", nullptr);
         return ui;
       },
       "lacks Panel_Message"},
      {"no UI panel",
       [this] {
         // The old object shares its name with the new one, so it is destroyed and given a frame
         // to go before the path lookups below. `ui` then refers to a destroyed component, which
         // is why the new one is returned.
         engine::Destroy(&ui->gameObject());
         RunFrames(1);
         auto bare = engine::GameObject::Create("HotUpdateUI")->AddComponent<HotUpdateUI>();
         bare->SetActions({nullptr, [this] { ++retried; }, nullptr, nullptr});
         return bare;
       },
       "has no UI panel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilds the fixture so that no case sees another's content. The order keeps calls paired:
    // this `TearDown` closes the `SetUp` the framework ran, and the framework's own closes the
    // last one here.
    TearDown();
    SetUp();
    // `SetUp` leaves the counters alone, so the retry of the previous case would still be counted.
    retried = 0;
    auto screen = c.prepare();
    screen->Init();
    EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, c.log));
    ASSERT_NE(screen->mainView, nullptr);
    // Compares addresses, not texts: the object found by path must be the very one the screen
    // writes to.
    EXPECT_EQ(engine::ui::UIRoot::FindByPath("HotUpdateUI/title"), screen->totalTipTxt);
    EXPECT_EQ(engine::ui::UIRoot::FindByPath("HotUpdateUI/Button_OK"), screen->btnOK);
    screen->UpdateMsg("x");
    EXPECT_EQ(screen->totalTipTxt->text(), "x");
    screen->UpdateSize("", "10");
    screen->UpdateProgress(5);
    EXPECT_EQ(screen->totalSilder->value(), 5);
    EXPECT_EQ(screen->totalSilder->max(), 10);
    screen->UpdateFail("y");
    EXPECT_TRUE(screen->messagePanel->shown());
    EXPECT_EQ(screen->txtContent->text(), "y");
    EXPECT_EQ(screen->mainView->GetController("type")->selectedIndex(), 2);
    screen->btnOK->Click();
    EXPECT_FALSE(screen->messagePanel->shown());
    EXPECT_EQ(retried, 1);
    // The plain screen leaves the UI root with its component.
    engine::Destroy(&screen->gameObject());
    // Destruction takes effect by the next frame, and only then must the path be free.
    RunFrames(1);
    EXPECT_EQ(engine::ui::UIRoot::FindByPath("HotUpdateUI/title"), nullptr);
  }
}

}  // namespace
