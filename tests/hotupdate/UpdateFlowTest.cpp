// The update flow end to end on an emulated phone: content packed by the packer, the
// package server's tree served by nginx, the host booted through Main.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/AppConst.h"
#include "core/ScriptHost.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/platform/Application.h"
#include "engine/platform/DeviceProfile.h"
#include "engine/platform/PlayerPrefs.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/UIPanel.h"
#include "hotupdate/HotUpdateManager.h"
#include "hotupdate/HotUpdateUI.h"
#include "pack/Packer.h"
#include "support/HostFixture.h"
#include "support/HttpTestServer.h"
#include "support/Nginx.h"
#include "sdk/InteractManager.h"
#include "util/Util.h"

namespace fs = std::filesystem;
using GameHost::HotUpdateManager;

namespace {

// The names inside `dir` that are not the preference store's files.
std::vector<std::string> EntriesBesideThePreferenceStore(const fs::path& dir) {
  const auto store = engine::PlayerPrefs::StoreFileNames();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (std::find(store.begin(), store.end(), e.path().filename().string()) == store.end())
      names.push_back(e.path().filename().string());
  return names;
}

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
  void Pack(const std::string& src, const std::string& version, const fs::path& app, const fs::path& server,
            std::string baseUrl = {}) {
    pack::PackOptions o;
    o.source = Root() / src;
    o.version = version;
    o.app = app;
    o.server = server;
    if (!server.empty()) o.baseUrl = baseUrl.empty() ? nginx_->Url("/") : baseUrl;
    pack::Pack(o);
  }
  // The package server's tree served by the in-process test server instead, whose
  // answers for one file a test can spoil.
  void ServeThrough(testsupport::HttpTestServer& server) {
    Pack("src2", "1.0.1", Root() / "app2", Root() / "www", server.Url("/"));
    engine::Settings::SetValue("webUrl", server.Url("/"));
    GameHost::AppConst::ApplyBuildSettings();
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
  static std::shared_ptr<GameHost::HotUpdateUI> Screen() { return HotUpdateManager::Instance()->screen(); }
  // The running (or last) round; the boot starts the first.
  static const GameHost::hotupdate::UpdateRound& Round() {
    const auto* round = HotUpdateManager::Instance()->round();
    if (!round) throw std::logic_error("no update round has started");
    return *round;
  }
  // The round's downloads in flight and waiting: none before the confirmation.
  static std::vector<GameHost::hotupdate::DownloadRecord> InFlight() {
    const auto* round = HotUpdateManager::Instance()->round();
    return round && round->queue() ? round->queue()->InFlight() : std::vector<GameHost::hotupdate::DownloadRecord>{};
  }
  static size_t Waiting() { return Round().queue() ? Round().queue()->Waiting().size() : 0; }
  static bool Started() { return GameHost::ScriptHost::RunningState() != nullptr; }
  static bool Failed(const std::string& key) { return engine::Log::Contains("hot update: failure box " + key); }

  std::unique_ptr<testsupport::Nginx> nginx_;
};

TEST_F(UpdateFlowTest, DownloadsOnlyWhatChangedVersionLastThenStartsTheGame) {
  Boot();
  ASSERT_TRUE(RunUntil([] { return Started() || Failed("hotupdate_code_005"); }));
  ASSERT_TRUE(Started());
  EXPECT_EQ(Eval<std::string>("flowStarted"), "1.0.1");
  EXPECT_EQ(GameHost::AppConst::Version, "1.0.1");
  EXPECT_TRUE(HotUpdateManager::Instance()->updateFinished());
  EXPECT_EQ(ReadAll(Data() / "version.txt"), ReadAll(ServerContent() / "version.txt"));
  EXPECT_EQ(ReadAll(Data() / "b2.abpak"), ReadAll(ServerContent() / "b2.abpak"));
  // Unchanged bundles stay the package's copies.
  EXPECT_FALSE(fs::exists(Data() / "b1.abpak"));
  EXPECT_FALSE(fs::exists(Data() / "b3.abpak"));
  EXPECT_TRUE(engine::Log::Contains("------>>>canUpdate:b2.abpak"));
}

// Version files as editors write them, ending in a line end: the version is the text
// without it, in every address and in AppConst.Version.
TEST_F(UpdateFlowTest, AVersionFileEndingInALineEndIsReadWithoutIt) {
  // The server's copy is listed too, so its line in files.txt follows the new bytes.
  const fs::path version = ServerContent() / "version.txt";
  WriteFile(version, "Version=1.0.1\n");
  std::string list = ReadAll(ServerContent() / "files.txt");
  const size_t line = list.find("version.txt|");
  ASSERT_NE(line, std::string::npos);
  list.replace(line, list.find('\n', line) - line,
               "version.txt|" + GameHost::Util::md5file(version.string()) + "|" + std::to_string(fs::file_size(version)));
  WriteFile(ServerContent() / "files.txt", list);
  WriteFile(AppDir() / "StreamingAssets/version.txt", "Version=1.0.0\r\n");
  Boot();
  ASSERT_TRUE(RunUntil([] { return Started() || Failed("hotupdate_code_005"); }));
  ASSERT_TRUE(Started());
  EXPECT_EQ(GameHost::AppConst::Version, "1.0.1");
  EXPECT_EQ(Round().newVersion(), "1.0.1");
  EXPECT_EQ(ReadAll(Data() / "b2.abpak"), ReadAll(ServerContent() / "b2.abpak"));
  EXPECT_EQ(ReadAll(Data() / "version.txt"), "Version=1.0.1\n");
}

// Clearing the downloaded content leaves the preference store whole: what was stored
// before and what is stored after are both there at the next start.
TEST_F(UpdateFlowTest, ClearingTheUpdateCacheKeepsThePreferences) {
  engine::PlayerPrefs::SetString("player", "kept");
  WriteFile(Data() / "b2.abpak", "downloaded");
  WriteFile(Root() / "data/BundleCache/x/1.abpak", "cached");
  HotUpdateManager::Instance()->ClearUpdateCache();
  EXPECT_EQ(EntriesBesideThePreferenceStore(Root() / "data"), std::vector<std::string>{});
  engine::PlayerPrefs::SetString("volume", "7");
  engine::PlayerPrefs::Close();  // as at the next start
  EXPECT_EQ(engine::PlayerPrefs::GetString("player"), "kept");
  EXPECT_EQ(engine::PlayerPrefs::GetString("volume"), "7");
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
    WriteFile(Data() / "stale.txt", "left by an earlier installation");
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
    // Without a version of its own, a data directory beside a package that matches the
    // server is discarded.
    // (the first number is not compared: 2.0.0 matches the package's 1.0.0).
    EXPECT_EQ(fs::exists(Data() / "stale.txt"), !c.starts);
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
  EXPECT_FALSE(HotUpdateManager::Instance()->updateFinished());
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
  EXPECT_TRUE(HotUpdateManager::Instance()->updateFinished());
  EXPECT_FALSE(fs::exists(Data() / "b2.abpak"));
}

// With a content key only a list signed by it is used.
TEST_F(UpdateFlowTest, AnUnsignedOrTamperedListIsRefusedWhenAKeyIsSet) {
  enum class Outcome { Starts, ListRefused, FileRefused };
  struct Case {
    const char* what;
    std::function<void(const fs::path& content, const fs::path& key)> spoil;
    Outcome outcome;
  };
  const Case cases[] = {
      {"signed list", [](const fs::path&, const fs::path&) {}, Outcome::Starts},
      {"no signature", [](const fs::path& c, const fs::path&) { fs::remove(c / "files.txt.sig"); }, Outcome::ListRefused},
      {"tampered list",
       [](const fs::path& c, const fs::path&) { std::ofstream(c / "files.txt", std::ios::app) << "extra|0|0\n"; },
       Outcome::ListRefused},
      // A list signed by the key whose SHA-256 for one file is not that file's: the
      // matching MD5 alone does not let the file in.
      {"signed list, wrong SHA-256",
       [](const fs::path& c, const fs::path& key) {
         std::string list = ReadAll(c / "files.txt");
         const size_t line = list.find("b2.abpak|");
         const size_t sha = list.rfind('|', list.find('\n', line)) + 1;
         list.replace(sha, 64, std::string(64, '0'));
         std::ofstream(c / "files.txt", std::ios::binary | std::ios::trunc) << list;
         ASSERT_EQ(std::system(("openssl pkeyutl -sign -inkey " + key.string() + " -rawin -in " +
                                (c / "files.txt").string() + " -out " + (c / "files.txt.sig").string())
                                   .c_str()),
                   0);
       },
       Outcome::FileRefused},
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
    c.spoil(ServerContent(), key);
    Boot();
    ASSERT_TRUE(RunUntil([] { return Started() || Failed("hotupdate_code_005"); }));
    EXPECT_EQ(Started(), c.outcome == Outcome::Starts);
    EXPECT_EQ(engine::Log::Contains(engine::LogLevel::Error, "files.txt refused: "), c.outcome == Outcome::ListRefused);
    EXPECT_EQ(engine::Log::Contains("SHA-256 mismatch"), c.outcome == Outcome::FileRefused);
    EXPECT_EQ(fs::exists(Data() / "b2.abpak"), c.outcome == Outcome::Starts);
  }
}

// Answers of a misbehaving server for one file: each ends, after a bounded number of
// attempts, in one failure box, with nothing half-written taken; the retry completes
// once the server is mended.
enum class Fault { None, NotFound, ServerError, Truncated, WrongBytes, Stalled };

class FaultyServerTest : public UpdateFlowTest, public ::testing::WithParamInterface<Fault> {
 protected:
  std::atomic<Fault> fault_{Fault::None};
  std::atomic<int> spoiled_{0};
  std::unique_ptr<testsupport::HttpTestServer> server_;

  void StartServer() {
    server_ = std::make_unique<testsupport::HttpTestServer>([this](httplib::Server& s) {
      s.Get(R"(/(UrlConfig\.xml|android/.*))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string path = req.matches[1];
        const std::string bytes = ReadAll(Root() / "www" / path);
        const Fault f = path.ends_with("b2.abpak") ? fault_.load() : Fault::None;
        if (f != Fault::None) ++spoiled_;
        switch (f) {
          case Fault::NotFound: res.status = 404; return;
          case Fault::ServerError: res.status = 500; return;
          case Fault::WrongBytes: res.set_content(bytes + "x", "application/octet-stream"); return;
          case Fault::Truncated:
          case Fault::Stalled:
            res.set_content_provider(bytes.size(), "application/octet-stream",
                                     [bytes, f](size_t offset, size_t, httplib::DataSink& sink) {
                                       if (offset > 0) {
                                         if (f == Fault::Stalled) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                                         return false;
                                       }
                                       sink.write(bytes.data(), bytes.size() / 2);
                                       return true;
                                     });
            return;
          case Fault::None: res.set_content(bytes, "application/octet-stream"); return;
        }
      });
    });
    ServeThrough(*server_);
  }
};

TEST_P(FaultyServerTest, BoundedAttemptsOneFailureBoxAndARetryThatCompletes) {
  engine::Settings::SetValue("http.stallTimeoutSeconds", 1);
  engine::Settings::SetValue("hotupdate.fileAttempts", GetParam() == Fault::Stalled ? 2 : 3);
  fault_ = GetParam();
  StartServer();
  Boot();
  ASSERT_TRUE(RunUntil([] { return Failed("hotupdate_code_005"); }));
  RunFrames(30);
  EXPECT_EQ(spoiled_.load(), GetParam() == Fault::Stalled ? 2 : 3) << "bounded attempts";
  int boxes = 0;
  for (const auto& e : engine::Log::Entries()) boxes += e.text.find("failure box hotupdate_code_005") != std::string::npos;
  EXPECT_EQ(boxes, 1);
  EXPECT_FALSE(Started());
  EXPECT_FALSE(fs::exists(Data() / "b2.abpak")) << "nothing half-written or wrong is taken";
  EXPECT_FALSE(fs::exists(Data() / "version.txt"));
  fault_ = Fault::None;
  Screen()->ClickOK();
  ASSERT_TRUE(RunUntil([] { return Started(); }));
  EXPECT_EQ(ReadAll(Data() / "b2.abpak"), ReadAll(ServerContent() / "b2.abpak"));
  EXPECT_EQ(ReadAll(Data() / "version.txt"), ReadAll(ServerContent() / "version.txt"));
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyServerTest,
                         ::testing::Values(Fault::NotFound, Fault::ServerError, Fault::Truncated, Fault::WrongBytes,
                                           Fault::Stalled));

// 25 changed files under a limit of 10: ten in flight, the rest waiting in list order;
// the version file is held back until everything else is verified.
TEST_F(UpdateFlowTest, TenDownloadsInFlightTheRestWaitInListOrder) {
  for (int i = 1; i <= 24; ++i) WriteFile(Root() / ("src2/bundles/m" + std::to_string(i) + "/data.txt"), "more");
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  testsupport::HttpTestServer server([&](httplib::Server& s) {
    s.Get(R"(/(UrlConfig\.xml|android/.*))", [&](const httplib::Request& req, httplib::Response& res) {
      const std::string path = req.matches[1];
      if (path.ends_with(".abpak")) {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
      }
      res.set_content(ReadAll(Root() / "www" / path), "application/octet-stream");
    });
  });
  ServeThrough(server);
  Boot();
  ASSERT_TRUE(RunUntil([&] { return InFlight().size() == 10; }));
  RunFrames(5);
  std::vector<std::string> expected;
  for (const auto& r : Round().downloads())
    if (r.path != "version.txt") expected.push_back(r.path);
  ASSERT_EQ(expected.size(), 27u);  // 25 bundles, the script bundle, the manifest
  const GameHost::hotupdate::DownloadQueue& queue = *Round().queue();
  EXPECT_EQ(queue.limit(), 10);
  const auto inFlight = queue.InFlight();
  ASSERT_EQ(inFlight.size(), 10u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(inFlight[i].path, expected[i]);
  ASSERT_EQ(queue.Waiting().size(), expected.size() - 10);
  for (size_t i = 10; i < expected.size(); ++i) EXPECT_EQ(queue.Waiting()[i - 10].path, expected[i]);
  EXPECT_EQ(HotUpdateManager::Instance()->TaskCount(), 1u) << "the round and its downloads are one frame task";
  EXPECT_FALSE(fs::exists(Data() / "version.txt"));
  {
    std::lock_guard lock(m);
    open = true;
  }
  cv.notify_all();
  ASSERT_TRUE(RunUntil([] { return Started(); }));
  EXPECT_EQ(Round().downloadCount(), 28);  // and the version file
}

// A second CheckNet while a round runs (a script, the retry button) stops that round
// first: one confirmation is acted on, the game starts once, the sizes add up once.
TEST_F(UpdateFlowTest, ASecondCheckNetStopsTheRunningRoundFirst) {
  enum class Moment { UrlList, VersionCheck, Confirmation, Downloads, AfterStart };
  struct Case {
    const char* what;
    Moment moment;
    const char* held;  // requests whose answers wait until the second CheckNet
    int boxes;         // confirmation boxes shown, one after the other
  };
  const Case cases[] = {
      {"during the URL list", Moment::UrlList, "UrlConfig.xml", 1},
      {"during the version check", Moment::VersionCheck, "version.txt", 1},
      {"during the confirmation", Moment::Confirmation, "", 2},
      {"during the downloads", Moment::Downloads, ".abpak", 2},
      {"after the game started", Moment::AfterStart, "", 1},  // the content is current then
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    WriteFile(Root() / "src2/Lua/Main.lua", "function Main() starts = (starts or 0) + 1 end\n");
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> held{0};
    testsupport::HttpTestServer server([&](httplib::Server& s) {
      s.Get(R"(/(UrlConfig\.xml|android/.*))", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string path = req.matches[1];
        if (*c.held && path.ends_with(c.held)) {
          ++held;
          std::unique_lock lock(m);
          cv.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
        }
        res.set_content(ReadAll(Root() / "www" / path), "application/octet-stream");
      });
    });
    ServeThrough(server);
    HotUpdateManager::SetAutoConfirm(c.moment != Moment::Confirmation);
    auto boxes = [] {
      int n = 0;
      for (const auto& e : engine::Log::Entries()) n += e.text.starts_with("hot update: confirmation box");
      return n;
    };
    Boot();
    auto hot = HotUpdateManager::Instance();
    const auto* first = hot->round();
    auto finishingSteps = [] {
      int n = 0;
      for (const auto& e : engine::Log::Entries()) n += e.text == "boot game: game manager";
      return n;
    };
    if (c.moment == Moment::Confirmation) {
      ASSERT_TRUE(RunUntil([&] { return boxes() == 1; }));
    } else if (c.moment == Moment::AfterStart) {
      ASSERT_TRUE(RunUntil([] { return Started(); }));
    } else {
      ASSERT_TRUE(RunUntil([&] { return held.load() > 0; }));
    }
    RunFrames(3);
    hot->CheckNet();
    EXPECT_EQ(hot->TaskCount(), 1u) << "only the new round runs";
    if (c.moment == Moment::Confirmation) {
      Screen()->ClickOK();  // the box of the stopped round, pressed as it goes
      ASSERT_TRUE(RunUntil([&] { return boxes() == 2; }));
      Screen()->ClickOK();
      Screen()->ClickOK();  // a second press
    }
    {
      std::lock_guard lock(m);
      open = true;
    }
    cv.notify_all();
    ASSERT_TRUE(RunUntil([] { return Started(); }));
    if (c.moment == Moment::AfterStart) {
      ASSERT_TRUE(RunUntil([&] { return finishingSteps() == 2; }));
    }
    RunFrames(30);
    EXPECT_EQ(Eval<int>("starts"), 1);
    EXPECT_EQ(boxes(), c.boxes);
    EXPECT_NE(hot->round(), first) << "the second CheckNet ran a round of its own";
    EXPECT_EQ(Round().curDownloadSize(), Round().needDownloadSize());
    EXPECT_EQ(Round().downloadCount(), static_cast<int>(Round().downloads().size()));
    EXPECT_EQ(ReadAll(Data() / "b2.abpak"), ReadAll(ServerContent() / "b2.abpak"));
    EXPECT_EQ(ReadAll(Data() / "version.txt"), ReadAll(ServerContent() / "version.txt"));
  }
}

// The README's example UI package is a complete update screen: packed as the content's
// screen, it serves a whole update (no plain screen in its place).
TEST_F(UpdateFlowTest, TheReadmeExampleScreenServesAWholeUpdate) {
  const std::string readme = ReadAll(fs::path(GH_SOURCE_DIR) / "README.md");
  const size_t section = readme.find("## UI packages");
  ASSERT_NE(section, std::string::npos);
  const size_t begin = readme.find("```json\n", section);
  ASSERT_NE(begin, std::string::npos);
  const size_t end = readme.find("```", begin + 8);
  const std::string example = readme.substr(begin + 8, end - begin - 8);
  for (const char* src : {"src1", "src2"})
    WriteFile(Root() / src / "bundles/ui/hotupdate/hotupdate_fui/hotupdate_fui.uipkg.json", example);
  Pack("src1", "1.0.0", AppDir(), "");
  Pack("src2", "1.0.1", Root() / "app2", Root() / "www");
  engine::GameObject::Find(GameHost::HotUpdateUI::kComponent)
      ->AddComponent<engine::ui::UIPanel>(GameHost::HotUpdateUI::kPackage, GameHost::HotUpdateUI::kComponent);
  HotUpdateManager::SetAutoConfirm(false);
  Boot();
  ASSERT_TRUE(Screen()->mainView);
  EXPECT_FALSE(engine::Log::Contains(engine::LogLevel::Error, "HotUpdateUI:"));
  EXPECT_NE(Screen()->mainView->GetChild("hint"), nullptr) << "the README's screen, not the plain one";
  ASSERT_TRUE(RunUntil([] { return Screen()->messagePanel->shown() || Failed("hotupdate_code_005"); }));
  ASSERT_TRUE(Screen()->btnOK->shown());
  Screen()->btnOK->Click();
  ASSERT_TRUE(RunUntil([] { return Started(); }));
  EXPECT_EQ(Screen()->totalSilder->value(), Screen()->totalSilder->max());
}

// More files than one frame queues: the confirmed records go into flight a slice per
// frame, and the round ends only after the last slice, with every file verified once.
TEST_F(UpdateFlowTest, ManyFilesAreQueuedAcrossFramesAndAllArriveOnce) {
  constexpr int kLoose = 2500;
  for (int i = 0; i < kLoose; ++i)
    WriteFile(Root() / ("src2/files/many/f" + std::to_string(i) + ".txt"), "file " + std::to_string(i));
  Pack("src2", "1.0.1", Root() / "app2", Root() / "www");
  Boot();
  ASSERT_TRUE(RunUntil([&] { return !InFlight().empty() || Started(); }));
  const size_t records = Round().downloads().size();
  ASSERT_GT(records, static_cast<size_t>(kLoose));
  EXPECT_LT(InFlight().size() + Waiting(), records) << "not all queued in one frame";
  ASSERT_TRUE(RunUntil([] { return Started() || Failed("hotupdate_code_005"); }));
  ASSERT_TRUE(Started());
  EXPECT_EQ(Round().downloadCount(), static_cast<int>(records));
  for (int i = 0; i < kLoose; i += 499)
    EXPECT_EQ(ReadAll(Data() / ("many/f" + std::to_string(i) + ".txt")), "file " + std::to_string(i));
  EXPECT_EQ(ReadAll(Data() / "version.txt"), ReadAll(ServerContent() / "version.txt"));
}

// Many files end within one frame: the screen's progress follows once per frame (one
// status text, one bar value) and ends on the whole size.
TEST_F(UpdateFlowTest, TheScreenShowsTheProgressOncePerFrame) {
  for (int i = 0; i < 400; ++i)
    WriteFile(Root() / ("src2/files/many/f" + std::to_string(i) + ".txt"), "file " + std::to_string(i));
  Pack("src2", "1.0.1", Root() / "app2", Root() / "www");
  int barValues = 0;  // in the frame being stepped
  int mostInOneFrame = 0;
  const auto listener = engine::ui::AddChangeListener([&](const engine::ui::UIChange& c) {
    if (c.kind == engine::ui::ChangeKind::Value && Screen() && c.object == Screen()->totalSilder) ++barValues;
  });
  Boot();
  for (int i = 0; i < 20000 && !Started() && !Failed("hotupdate_code_005"); ++i) {
    barValues = 0;
    RunFrames(1);
    mostInOneFrame = std::max(mostInOneFrame, barValues);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  engine::ui::RemoveChangeListener(listener);
  ASSERT_TRUE(Started());
  EXPECT_EQ(mostInOneFrame, 1);
  EXPECT_EQ(Screen()->curDownSize, Round().needDownloadSize());
  EXPECT_EQ(Screen()->totalSilder->value(), Screen()->totalSilder->max());
}

// A URL list whose own entry lacks its package address takes both from "publish".
TEST_F(UpdateFlowTest, AnIncompleteOwnEntryFallsBackToPublish) {
  WriteFile(Root() / "www/UrlConfig.xml",
            "<UrlConfig><a packageName=\"com.gamehost.flowtest\" hotUpdateUrl=\"http://127.0.0.1:1/\" apkUrl=\"\"/>"
            "<b packageName=\"publish\" hotUpdateUrl=\"" + nginx_->Url("/") + "\" apkUrl=\"http://apk/\"/></UrlConfig>");
  Boot();
  ASSERT_TRUE(RunUntil([] { return Started() || Failed("hotupdate_code_005"); }));
  EXPECT_TRUE(Started());
  EXPECT_EQ(GameHost::AppConst::HotUpdateUrl, nginx_->Url("/"));
  EXPECT_EQ(Round().urlList().apkUrl, "http://apk/");
}

// The addresses the URL list gave last stay for the process: a retry whose list has no
// entry for this application keeps them.
TEST_F(UpdateFlowTest, ALaterUrlListWithoutThisApplicationKeepsTheAddressesItGave) {
  WriteFile(Root() / "www/UrlConfig.xml", "<UrlConfig><a packageName=\"com.gamehost.flowtest\" hotUpdateUrl=\"" +
                                              nginx_->Url("/") + "\" apkUrl=\"http://apk/\"/></UrlConfig>");
  const fs::path b2 = ServerContent() / "b2.abpak";
  fs::rename(b2, Root() / "b2.saved");
  Boot();
  ASSERT_TRUE(RunUntil([] { return Failed("hotupdate_code_005"); }));
  EXPECT_EQ(Round().urlList().apkUrl, "http://apk/");
  WriteFile(Root() / "www/UrlConfig.xml", "<UrlConfig><a packageName=\"other\" hotUpdateUrl=\"x\" apkUrl=\"y\"/></UrlConfig>");
  fs::rename(Root() / "b2.saved", b2);
  const auto* first = HotUpdateManager::Instance()->round();
  Screen()->ClickOK();  // the retry button
  ASSERT_TRUE(RunUntil([] { return Started(); }));
  EXPECT_NE(HotUpdateManager::Instance()->round(), first);
  EXPECT_EQ(Round().urlList().apkUrl, "http://apk/");
  EXPECT_EQ(Round().urlList().hotUpdateUrl, nginx_->Url("/"));
  EXPECT_EQ(GameHost::AppConst::HotUpdateUrl, nginx_->Url("/"));
}

// Malformed lists of the server are failed requests: the box, a log line naming the file.
TEST_F(UpdateFlowTest, MalformedServerListsShowTheFailureBox) {
  struct Case {
    const char* file;
    const char* text;
    const char* log;
  };
  const Case cases[] = {
      {"UrlConfig.xml", "<UrlConfig><a packageName=", "UrlConfig"},
      {"android/StreamingAssets/files.txt", "b2.abpak|00000000000000000000000000000000|notanumber\n", "files.txt"},
      {"android/StreamingAssets/files.txt", "b2.abpak|00000000000000000000000000000000|99999999999999999999999\n", "files.txt"},
      {"android/StreamingAssets/version.txt", "Version=1.x.1", "version.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.text);
    TearDown();
    SetUp();
    WriteFile(Root() / "www" / c.file, c.text);
    Boot();
    ASSERT_TRUE(RunUntil([] { return Started() || Failed("hotupdate_code_005"); }));
    EXPECT_FALSE(Started());
    EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, c.log));
  }
}

// Lines whose path leaves the content root are skipped; nothing is written for them.
TEST_F(UpdateFlowTest, PathsThatLeaveTheContentRootAreSkipped) {
  const std::string md5 = GameHost::Util::md5file((ServerContent() / "b2.abpak").string());
  {
    std::ofstream list(ServerContent() / "files.txt", std::ios::app);
    list << "/etc/evil|" << md5 << "|10\n" << "../evil|" << md5 << "|10\n" << "a/../../evil|" << md5 << "|10\n";
  }
  Boot();
  ASSERT_TRUE(RunUntil([] { return Started() || Failed("hotupdate_code_005"); }));
  EXPECT_TRUE(Started());
  EXPECT_FALSE(fs::exists(Root() / "data/evil"));
  EXPECT_FALSE(fs::exists(Root() / "evil"));
  EXPECT_TRUE(engine::Log::Contains("skipped"));
}

// A listed "digest" that is a path: the list is refused before anything is fetched, so
// no partial body of a large file is kept under a name the server chose.
TEST_F(UpdateFlowTest, ADigestThatIsAPathRefusesTheListAndWritesNothingOutside) {
  testsupport::HttpTestServer server([&](httplib::Server& s) {
    s.Get(R"(/(UrlConfig\.xml|android/.*))", [&](const httplib::Request& req, httplib::Response& res) {
      const std::string path = req.matches[1];
      if (!path.ends_with("big.bin")) {
        res.set_content(ReadAll(Root() / "www" / path), "application/octet-stream");
        return;
      }
      // 4000 bytes of a 300000-byte body, then the connection drops: a resumable partial.
      res.set_content_provider(300000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;
        sink.write(std::string(4000, 'P').data(), 4000);
        return true;
      });
    });
  });
  ServeThrough(server);
  WriteFile(ServerContent() / "big.bin.x/y.txt", "makes the folder the name climbs out of");
  {
    std::ofstream list(ServerContent() / "files.txt", std::ios::app);
    list << "big.bin.x/y.txt|" << GameHost::Util::md5file((ServerContent() / "big.bin.x/y.txt").string()) << "|39\n"
         << "big.bin|x/../../../PWNED|300000\n";
  }
  Boot();
  ASSERT_TRUE(RunUntil([] { return Started() || Failed("hotupdate_code_005"); }));
  RunFrames(30);
  EXPECT_FALSE(Started());
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "is not 32 hexadecimal digits"));
  for (const auto& e : fs::recursive_directory_iterator(Root()))
    EXPECT_EQ(e.path().filename().string().find("PWNED"), std::string::npos) << e.path();
}

// Names with characters an address cannot carry as they are reach the server
// percent-encoded, each path segment and the "?v=" value.
TEST_F(UpdateFlowTest, NamesWithSpacesHashesQueryMarksPercentsAndTabsDownload) {
  std::vector<std::string> asked;
  std::mutex m;
  testsupport::HttpTestServer server([&](httplib::Server& s) {
    s.Get(R"(/(UrlConfig\.xml|android/.*))", [&](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(m);
        asked.push_back(req.target);
      }
      const fs::path file = Root() / "www" / std::string(req.matches[1]);
      if (!fs::is_regular_file(file)) {
        res.status = 404;
        return;
      }
      res.set_content(ReadAll(file), "application/octet-stream");
    });
  });
  ServeThrough(server);
  const std::string name = "odd dir/a b#c?d%e\tf.txt";
  WriteFile(ServerContent() / name, "odd bytes");
  {
    std::ofstream list(ServerContent() / "files.txt", std::ios::app);
    list << name << "|" << GameHost::Util::md5file((ServerContent() / name).string()) << "|9\n";
  }
  Boot();
  ASSERT_TRUE(RunUntil([] { return Started() || Failed("hotupdate_code_005"); }));
  ASSERT_TRUE(Started());
  EXPECT_EQ(ReadAll(Data() / name), "odd bytes");
  std::lock_guard lock(m);
  EXPECT_NE(std::find(asked.begin(), asked.end(), "/android/StreamingAssets/odd%20dir/a%20b%23c%3Fd%25e%09f.txt?v=1.0.1"),
            asked.end());
}

// A server that trickles its answer (fast enough for the stall limit) meets the
// request's overall deadline: the failure box, not an endless wait.
TEST_F(UpdateFlowTest, ATricklingFileListEndsAtTheRequestDeadline) {
  std::atomic<bool> stop{false};
  testsupport::HttpTestServer server([&](httplib::Server& s) {
    s.Get(R"(/(UrlConfig\.xml|android/.*))", [&](const httplib::Request& req, httplib::Response& res) {
      const std::string path = req.matches[1];
      if (!path.ends_with("files.txt")) {
        res.set_content(ReadAll(Root() / "www" / path), "application/octet-stream");
        return;
      }
      res.set_chunked_content_provider("text/plain", [&stop](size_t, httplib::DataSink& sink) {
        for (int i = 0; i < 9 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return !stop && sink.write("ab", 2);
      });
    });
  });
  ServeThrough(server);
  engine::Settings::SetValue("hotupdate.requestTimeoutSeconds", 2);
  Boot();
  const bool ended = RunUntil([] { return Started() || Failed("hotupdate_code_005"); });
  stop = true;
  ASSERT_TRUE(ended);
  EXPECT_FALSE(Started());
  EXPECT_TRUE(engine::Log::Contains("files.txt: "));
}

// The small lists are read in memory only up to a size no real one reaches.
TEST_F(UpdateFlowTest, OversizedVersionAndUrlListsAreFailedRequests) {
  struct Case {
    const char* file;
    std::string text;
  };
  const Case cases[] = {
      {"android/StreamingAssets/version.txt", "Version=1.0.1" + std::string(70000, ' ')},
      {"UrlConfig.xml", ""},  // the served list, padded below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TearDown();
    SetUp();
    std::string text = c.text;
    if (text.empty()) text = ReadAll(Root() / "www" / c.file) + "<!--" + std::string(1100000, ' ') + "-->";
    WriteFile(Root() / "www" / c.file, text);
    Boot();
    ASSERT_TRUE(RunUntil([] { return Started() || Failed("hotupdate_code_005"); }));
    EXPECT_FALSE(Started());
    EXPECT_TRUE(engine::Log::Contains("the body exceeds the in-memory limit of "));
  }
}

// A data directory on a full file system: every attempt at the large file fails, the
// failure box comes once, and nothing partial or unverified is left or taken.
TEST_F(UpdateFlowTest, AFullDiskEndsInTheFailureBoxWithNothingHalfWritten) {
  std::string noise(300000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);  // does not compress
  WriteFile(Root() / "src2/bundles/big/noise.bin", noise);
  Pack("src2", "1.0.1", Root() / "app2", Root() / "www");
  const fs::path data = DataDir();
  if (std::system(("mount -t tmpfs -o size=256k tmpfs " + data.string() + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no tmpfs mount here (needs the right to mount)";
  struct Unmount {
    fs::path at;
    ~Unmount() { std::system(("umount " + at.string()).c_str()); }
  } unmount{data};
  engine::DeviceProfile::Set({{"freeDiskSpace", 100000}});  // the device claims room: the writes find none
  Boot();
  ASSERT_TRUE(RunUntil([] { return Started() || Failed("hotupdate_code_005"); }));
  RunFrames(30);
  EXPECT_FALSE(Started());
  int boxes = 0;
  for (const auto& e : engine::Log::Entries()) boxes += e.text.find("failure box hotupdate_code_005") != std::string::npos;
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(engine::Log::Contains("No space left on device"));
  EXPECT_FALSE(fs::exists(Data() / "big.abpak"));
  EXPECT_FALSE(fs::exists(Data() / "version.txt"));
  for (const auto& e : fs::recursive_directory_iterator(data))
    EXPECT_FALSE(e.path().string().ends_with(".ghpart")) << e.path();
}

// Network-change messages are dropped while the update runs and reach the scripts after.
TEST_F(UpdateFlowTest, NetworkMessagesWaitForTheEndOfTheUpdate) {
  WriteFile(Root() / "src2/Lua/Main.lua",
            "GameLogic = {}\nfunction GameLogic.InteractCallBack(code) netCodes = (netCodes or '') .. code end\n"
            "function Main() flowStarted = '1.0.1' end\n");
  Pack("src2", "1.0.1", Root() / "app2", Root() / "www");
  Boot();
  auto bridge = GameHost::InteractManager::Instance(&HotUpdateManager::UpdateRunning);  // as the boot makes it
  ASSERT_TRUE(RunUntil([] { return !HotUpdateManager::Instance()->updateFinished() || Started(); }));
  ASSERT_FALSE(Started());
  bridge->NetConnectStateCallBack("mobile;7");
  EXPECT_EQ(bridge->GetNetWorkType(), "");
  ASSERT_TRUE(RunUntil([] { return Started(); }));
  bridge->NetConnectStateCallBack("wifi;3");
  EXPECT_EQ(bridge->GetNetWorkType(), "wifi");
  EXPECT_EQ(Eval<std::string>("netCodes"), "3");
}

// The new-package box's button downloads the package through the engine's download
// to a file.
TEST_F(UpdateFlowTest, TheNewPackageBoxDownloadsThePackage) {
  WriteFile(ServerContent() / "version.txt", "Version=1.1.0");
  WriteFile(Root() / "www/android/com.gamehost.flowtest.apk", "package bytes");
  Boot();
  ASSERT_TRUE(RunUntil([&] { return !Screen()->apkUrl.empty(); }));
  Screen()->ClickOK();
  const fs::path apk = GameHost::HotUpdateUI::ApkPath();
  ASSERT_TRUE(RunUntil([&] { return fs::exists(apk); }));
  EXPECT_EQ(ReadAll(apk), "package bytes");
  EXPECT_FALSE(Started());
}

// The scripts' maintenance calls and the reachability probe.
TEST_F(UpdateFlowTest, ScriptsClearTheDownloadedContentAndProbeTheServer) {
  WriteFile(Root() / "src2/Lua/Main.lua",
            "function Main() local h = GameHost.HotUpdateManager.Instance\n"
            "  h:NetworkTest(function(a, b) probe = tostring(a) .. ',' .. tostring(b) end) end\n");
  Pack("src2", "1.0.1", Root() / "app2", Root() / "www");
  Boot();
  ASSERT_TRUE(RunUntil([&] { return Started() && Eval<bool>("probe ~= nil"); }));
  EXPECT_EQ(Eval<std::string>("probe"), "true,true");
  ASSERT_TRUE(fs::exists(Data() / "version.txt"));
  GameHost::LuaManager::Instance()->DoString("GameHost.HotUpdateManager.Instance:ClearUpdateCache()");
  EXPECT_EQ(EntriesBesideThePreferenceStore(Root() / "data"), std::vector<std::string>{});
  // A URL list without this application's entry: the first answer is false, the second
  // request is still made (with no server address in front, so it fails).
  WriteFile(Root() / "www/UrlConfig.xml", "<UrlConfig><a packageName=\"other\" hotUpdateUrl=\"x\" apkUrl=\"y\"/></UrlConfig>");
  GameHost::LuaManager::Instance()->DoString(
      "probe = nil; GameHost.HotUpdateManager.Instance:NetworkTest(function(a, b) probe = tostring(a) .. ',' .. tostring(b) end)");
  ASSERT_TRUE(RunUntil([&] { return Eval<bool>("probe ~= nil"); }));
  EXPECT_EQ(Eval<std::string>("probe"), "false,false");
}

}  // namespace
