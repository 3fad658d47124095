// http(s) bundles through the asset-bundle request: downloaded into the bundle cache
// under the manifest hash, opened from the cache while that version is current, replaced
// by a new version, and never cached when the body is not the one the hash names.
#include <gtest/gtest.h>


#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>

#include "engine/Engine.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleRequest.h"
#include "engine/http/BundleDownload.h"
#include "engine/platform/Application.h"
#include "support/HttpTestServer.h"
#include "support/HttpWait.h"
#include "support/FileBytes.h"

namespace fs = std::filesystem;

namespace {

using testsupport::Md5Hex;

// Runs bundle requests against a local HTTP server and judges them by the text of the asset
// "note", the files in the cache folder and the number of hits. MakeBundle builds an archive and
// returns its bytes, Serve makes them the body of /b.abpak, and Load takes one request to its end.
// The server's handler shares the body with the test, hence the mutex and the atomic count. The
// server lives as long as the suite, while SetUp gives each test its own folder, a first body and
// a count of zero.
class BundleDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    engine::Engine::Instance();  // hands the HTTP downloads to the bundle request
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("gh_bundle_dl_" + std::to_string(rd()));
    fs::create_directories(root_);
    engine::Application::SetPersistentDataPath((root_ / "data").string());
    // Needs root_ to exist already, because MakeBundle writes its archive there.
    Serve(MakeBundle("one"));
    hits_ = 0;
  }
  void TearDown() override {
    engine::Engine::Reset();
    fs::remove_all(root_);
  }

  // The bytes of a bundle whose asset "note" reads `text`.
  std::string MakeBundle(const std::string& text) {
    // Each call overwrites this one scratch file. It lies outside the bundle cache, so Cached()
    // does not list it.
    const fs::path file = root_ / "made.abpak";
    engine::AssetBundleBuilder builder;
    builder.Add("note", text, "text");
    builder.Write(file.string());
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Serve(std::string body) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
  }
  static std::string Served() {
    std::lock_guard lock(mutex_);
    // The copy is made while the lock is held, so a handler never reads a body that Serve is
    // replacing.
    return body_;
  }

  // Runs a request to its end; returns the note's text ("" without a bundle) and
  // unloads the bundle.
  std::string Load(const std::string& address, const std::string& version, std::string* error = nullptr) {
    auto request = engine::AssetBundleCreateRequest::FromAddress(address, version, &engine::http::DownloadBundle);
    // An EXPECT, because the ASSERT macros return without a value and do not compile in a function
    // that returns a string.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return request->isDone(); }));
    if (error) *error = request->error();
    auto bundle = request->assetBundle();
    if (!bundle) return {};
    // The bytes are taken out before the unload. A bundle that opens but has no "note" also ends
    // as an empty string.
    auto bytes = bundle->LoadBytes("note");
    bundle->Unload(true);
    return bytes.value_or("");
  }

  // The .abpak files of the bundle cache.
  std::vector<fs::path> Cached() const {
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code, a cache folder that does not exist gives an empty walk and no
    // exception.
    for (auto& e : fs::recursive_directory_iterator(engine::AssetBundleCreateRequest::CacheFolder(), ec))
      if (e.is_regular_file()) files.push_back(e.path());
    return files;
  }

  // One server for the suite (stopping one waits out its keep-alive connections).
  static void SetUpTestSuite() {
    server = new testsupport::HttpTestServer([](httplib::Server& s) {
      s.Get("/b.abpak", [](const httplib::Request&, httplib::Response& res) {
        // Counts requests for this path only, so the other addresses used in the tests leave it
        // alone.
        ++hits_;
        res.set_content(Served(), "application/octet-stream");
      });
    });
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  fs::path root_;
  // This and the body are static because the handler outlives the fixture object of any single
  // test.
  static inline std::atomic<int> hits_{0};
  static inline std::mutex mutex_;
  static inline std::string body_;
  static inline testsupport::HttpTestServer* server = nullptr;
  // The suite setup runs before a fixture object is built, so the pointer is set by the time it is
  // dereferenced here.
  testsupport::HttpTestServer& server_ = *server;
};

TEST_F(BundleDownloadTest, AVersionIsDownloadedOnceThenOpenedFromTheCacheUntilANewOneReplacesIt) {
  // The version is the MD5 of the served bytes, which serves both as the check on the body and as
  // the name of the cached file.
  const std::string v1 = Md5Hex(Served());
  EXPECT_EQ(Load(server_.Url("/b.abpak"), v1), "one");
  EXPECT_EQ(Load(server_.Url("/b.abpak"), v1), "one");
  EXPECT_EQ(hits_, 1) << "the second request opens the cached copy";
  ASSERT_EQ(Cached().size(), 1u);
  EXPECT_EQ(Cached()[0].filename(), v1 + ".abpak");

  Serve(MakeBundle("two"));
  const std::string v2 = Md5Hex(Served());
  EXPECT_EQ(Load(server_.Url("/b.abpak"), v2), "two");
  EXPECT_EQ(hits_, 2);
  ASSERT_EQ(Cached().size(), 1u) << "the new version replaces the old one";
  EXPECT_EQ(Cached()[0].filename(), v2 + ".abpak");
}

TEST_F(BundleDownloadTest, ABodyThatIsNotTheHashedOneFailsAndIsNotCached) {
  // MakeBundle only returns bytes and does not serve them, so the hash belongs to a body the
  // server does not hold yet.
  const std::string expected = Md5Hex(MakeBundle("expected"));  // the server sends "one"
  std::string error;
  EXPECT_EQ(Load(server_.Url("/b.abpak"), expected, &error), "");
  EXPECT_NE(error.find(server_.Url("/b.abpak")), std::string::npos) << error;
  EXPECT_TRUE(Cached().empty());
  // Once the server holds the right body, the same request succeeds.
  Serve(MakeBundle("expected"));
  EXPECT_EQ(Load(server_.Url("/b.abpak"), expected, &error), "expected") << error;
}

TEST_F(BundleDownloadTest, FailedTransfersEndWithTheirReasonAndCacheNothing) {
  struct Case {
    const char* path;
    const char* reason;
  };
  for (const Case& c : {Case{"/status/404", "404"}, Case{"/cut/100000", ""}, Case{"/hello", ""}}) {
    std::string error;
    // The version "v1" is not a digest, so these outcomes come from the transfer or from opening
    // the body.
    EXPECT_EQ(Load(server_.Url(c.path), "v1", &error), "") << c.path;
    if (std::string(c.path) == "/hello") {
      EXPECT_TRUE(error.empty()) << "a body that is no bundle opens as none, like such a file: " << error;
    } else {
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
    }
  }
  EXPECT_TRUE(Cached().empty()) << "nothing half-written, and no body that is not a bundle";
}

TEST_F(BundleDownloadTest, ADamagedCacheEntryIsFetchedAgain) {
  const std::string v1 = Md5Hex(Served());
  EXPECT_EQ(Load(server_.Url("/b.abpak"), v1), "one");
  ASSERT_EQ(Cached().size(), 1u);
  // The temporary stream closes at the end of this statement, so the damage is on disk before the
  // next load.
  std::ofstream(Cached()[0], std::ios::binary | std::ios::trunc) << "not a zip";
  // This load meets the damaged file, gives nothing and sends no request; the next one downloads.
  // That makes 1 + 0 + 1 = 2 hits.
  EXPECT_EQ(Load(server_.Url("/b.abpak"), v1), "");
  EXPECT_EQ(Load(server_.Url("/b.abpak"), v1), "one");
  EXPECT_EQ(hits_, 2);
}

TEST_F(BundleDownloadTest, WithoutAVersionEveryRequestFetchesTheCurrentBody) {
  EXPECT_EQ(Load(server_.Url("/b.abpak"), ""), "one");
  Serve(MakeBundle("two"));
  EXPECT_EQ(Load(server_.Url("/b.abpak"), ""), "two");
  EXPECT_EQ(hits_, 2);
}

TEST_F(BundleDownloadTest, AVersionThatIsNoPlainNameStaysInsideTheCache) {
  // Joined to the cache folder as it stands, this version would climb two levels. Not being a
  // digest, it is not compared with the body either, so the load succeeds.
  EXPECT_EQ(Load(server_.Url("/b.abpak"), "../../escape"), "one");
  ASSERT_EQ(Cached().size(), 1u);
  const std::string cache = engine::AssetBundleCreateRequest::CacheFolder().string() + "/";
  // A search limited to position 0 is a test for the prefix. The slash at the end of cache keeps a
  // sibling folder with a longer name from matching.
  EXPECT_EQ(Cached()[0].string().rfind(cache, 0), 0u) << Cached()[0];
  EXPECT_FALSE(fs::exists(root_ / "escape.abpak"));
}

}  // namespace
