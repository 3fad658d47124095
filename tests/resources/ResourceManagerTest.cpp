// ResourceManager on packed content, driven frame by frame: waiting for dependencies,
// errors of dependencies, operations leaving the list, and the stops of the unload loop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/scene/GameObject.h"
#include "pack/Packer.h"
#include "resources/ResourceManager.h"
#include "support/HostFixture.h"

namespace fs = std::filesystem;
using GameHost::ResourceManager;

namespace {

class ResourceManagerTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    pack::PackOptions o;
    o.source = fs::path(GH_SOURCE_DIR) / "tests/app/fixtures/assets";
    o.version = "1.0.0";
    o.app = AppDir();
    pack::Pack(o);
    rm_ = ResourceManager::Instance(reporter_);
    rm_->StartTask(rm_->LoadAssetBundleManifest());
    ASSERT_TRUE(RunUntil([&] { return rm_->manifest() != nullptr; })) << Dump();
  }
  void TearDown() override {
    rm_.reset();
    engine::AssetBundle::UnloadAllAssetBundles(true);
    HostFixture::TearDown();
  }
  // Bundles and assets are read on worker threads: frames are stepped with a short real
  // pause so the reads can finish (at most about five seconds).
  template <class F>
  bool RunUntil(F done, int frames = 5000) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      engine::Engine::Instance().RunFrames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  void RunFramesPaced(int n) {
    for (int i = 0; i < n; ++i) {
      engine::Engine::Instance().RunFrames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  static std::string Dump() {
    std::string out;
    for (auto& e : engine::Log::Entries()) out += e.text + "\n";
    return out;
  }
  bool Loaded(const std::string& name) const { return rm_->ReferenceCount(name) > 0; }

  std::shared_ptr<ResourceManager> rm_;
  ResourceManager::ProgressReporter reporter_;  // empty: the manager's own (the scripts')
};

TEST_F(ResourceManagerTest, AnOperationWaitsWhileADependencyIsMissingOrInFlight) {
  rm_->LoadAssetBundle("hero.abpak");
  ASSERT_TRUE(RunUntil([&] { return Loaded("hero.abpak") && Loaded("common.abpak"); }));
  rm_->UnloadAssetBundleInternal("common.abpak", true);  // hero stays, its dependency is gone

  std::shared_ptr<engine::Object> got;
  rm_->LoadResAsset("hero", "Hero", [&](std::shared_ptr<engine::Object> o) { got = o; });
  RunFramesPaced(20);
  EXPECT_FALSE(got);
  EXPECT_EQ(rm_->InProgressOperationCount(), 1u);

  rm_->LoadAssetBundleInternal("common.abpak", false);  // in flight now
  EXPECT_EQ(rm_->DownloadingCount(), 1u);
  EXPECT_EQ(rm_->InProgressOperationCount(), 1u);
  ASSERT_TRUE(RunUntil([&] { return got != nullptr; }));
  EXPECT_EQ(got->GetName(), "Hero");
  EXPECT_EQ(rm_->InProgressOperationCount(), 0u);
}

TEST_F(ResourceManagerTest, AFailedDependencyEndsTheWaitingOperationWithItsError) {
  fs::remove(AppDir() / "StreamingAssets/common.abpak");
  bool called = false;
  rm_->LoadRes("hero", "Hero", [&](std::shared_ptr<engine::Object>) { called = true; });
  ASSERT_TRUE(RunUntil([&] { return engine::Log::Contains(engine::LogLevel::Error, "Failed downloading bundle common.abpak"); }));
  RunFramesPaced(5);
  EXPECT_FALSE(called);
  EXPECT_EQ(rm_->InProgressOperationCount(), 0u) << "an operation that knows its error leaves the list";
  std::string error;
  EXPECT_FALSE(rm_->GetLoadedAssetBundle("hero.abpak", error));
  EXPECT_NE(error.find("common.abpak"), std::string::npos);
}

TEST_F(ResourceManagerTest, ARecordedErrorEndsEveryLaterLoadOfThatBundle) {
  auto errors = [] {
    int n = 0;
    for (auto& e : engine::Log::Entries())
      if (e.level == engine::LogLevel::Error && e.text.find("Failed downloading bundle nothere.abpak") == 0) ++n;
    return n;
  };
  int errorsBefore = 0;
  for (int round = 0; round < 2; ++round) {
    rm_->LoadRes("nothere", "x", [](std::shared_ptr<engine::Object>) { FAIL() << "called without an asset"; });
    // Each round's load ends in a logged error of its own (the wait for it may start a
    // frame late, so an empty list alone says nothing yet).
    ASSERT_TRUE(RunUntil([&] {
      return errors() > errorsBefore && rm_->InProgressOperationCount() == 0 && rm_->DownloadingCount() == 0;
    })) << Dump();
    RunFramesPaced(5);
    errorsBefore = errors();
  }
}

// Operations waiting on different bundles, interleaved in the list, each end by their
// own bundle: its asset, or its error, never a neighbour's.
TEST_F(ResourceManagerTest, InterleavedLoadsOfSeveralBundlesEachGetTheirOwnResult) {
  const struct {
    const char *bundle, *asset, *expected;  // expected null: no callback
  } cases[] = {
      {"hero", "Hero", "Hero"},
      {"common", "greeting", "greeting"},
      {"nothere", "x", nullptr},
      {"villain", "Villain", "Villain"},
      {"common", "missing", nullptr},
  };
  std::vector<std::string> got[std::size(cases)];
  for (int round = 0; round < 4; ++round)
    for (size_t i = 0; i < std::size(cases); ++i)
      rm_->LoadResAsset(cases[i].bundle, cases[i].asset,
                        [&got, i](std::shared_ptr<engine::Object> o) { got[i].push_back(o ? o->GetName() : "(none)"); });
  // The bundles' waits end first; the asset reads that follow run on the load workers, so
  // the loads are over when every expected callback came (a slow machine takes many frames).
  auto delivered = [&] {
    for (size_t i = 0; i < std::size(cases); ++i)
      if (cases[i].expected && got[i].size() < 4) return false;
    return rm_->InProgressOperationCount() == 0 && rm_->DownloadingCount() == 0;
  };
  ASSERT_TRUE(RunUntil(delivered)) << Dump();
  RunFramesPaced(5);
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (!cases[i].expected) {
      EXPECT_TRUE(got[i].empty()) << cases[i].bundle << "/" << cases[i].asset;
      continue;
    }
    EXPECT_EQ(got[i], std::vector<std::string>(4, cases[i].expected)) << cases[i].bundle;
  }
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "Failed downloading bundle nothere.abpak"));
}

TEST_F(ResourceManagerTest, UnloadAllStopsWhenABundleCannotBeRemoved) {
  rm_->LoadAssetBundle("hero.abpak");
  ASSERT_TRUE(RunUntil([&] { return Loaded("hero.abpak") && Loaded("common.abpak"); }));
  rm_->UnloadAssetBundleInternal("common.abpak", true);  // hero is now refused by GetLoadedAssetBundle
  rm_->UnloadAllUnuseAssetBundle();                      // returns instead of looping
  auto names = rm_->LoadedBundleNames();
  EXPECT_EQ(names, (std::vector<std::string>{"StreamingAssets", "hero.abpak"}));
}

TEST_F(ResourceManagerTest, TwoTileRequestsBothEndWithTheTile) {
  EXPECT_FALSE(rm_->GetTile("grass"));
  EXPECT_FALSE(rm_->GetTile("grass"));
  // Both loads end and add the tile; the second addition replaces the first quietly.
  ASSERT_TRUE(RunUntil([&] { return rm_->InProgressOperationCount() == 0 && rm_->TaskCount() == 0; }));
  ASSERT_TRUE(rm_->GetTile("grass"));
  EXPECT_EQ(rm_->GetTile("grass")->GetName(), "grass");
  EXPECT_EQ(rm_->ReferenceCount("tile/tiles/grass.abpak"), 1);  // both asked before it arrived
  EXPECT_FALSE(engine::Log::Contains(engine::LogLevel::Error, "grass"));
}

TEST_F(ResourceManagerTest, AnAdditiveSceneLoadKeepsTheLoadedObjects) {
  engine::GameObject::Create("Existing");
  bool done = false;
  rm_->LoadSceneAsync("scene/town", "Town", true, [&] { done = true; });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_TRUE(engine::GameObject::Find("Existing"));
  EXPECT_TRUE(engine::GameObject::Find("House"));
  EXPECT_FALSE(Loaded("scene/town.abpak")) << "the scene bundle is released after the load";
}

// A manager made with a progress reporter of the test's own.
class SceneProgressTest : public ResourceManagerTest {
 protected:
  void SetUp() override {
    reporter_ = [this](double v) { reports.push_back(v); };
    ResourceManagerTest::SetUp();
  }
  std::vector<double> reports;
};

TEST_F(SceneProgressTest, ASingleSceneLoadHoldsActivationUntilNinetyPercent) {
  engine::GameObject::Create("Existing");
  bool done = false;
  rm_->LoadSceneAsync("scene/town", "Town", false, [&] { done = true; });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 100);
  for (double v : reports) EXPECT_TRUE(v == 100 || v < 90) << v;
  EXPECT_FALSE(engine::GameObject::Find("Existing"));
  EXPECT_TRUE(engine::GameObject::Find("House"));
}

}  // namespace
