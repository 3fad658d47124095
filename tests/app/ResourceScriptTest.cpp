// GameHost.ResourceManager from Lua through `gamehost run`, on content made by
// `gamehost pack` from tests/app/fixtures/assets (its Main.lua prints what it sees).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "support/Command.h"

namespace fs = std::filesystem;

namespace {

// On the desktop the scripts and bundles are plain files; on the emulated phone the
// scripts come from the script bundles and bundle addresses are jar:file:// ones.
class ResourceScriptTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("gh_res_" + std::to_string(rd()));
    std::string gamehost = std::string(GH_BINARY_DIR) + "/gamehost";
    auto packed = testsupport::RunCommand(gamehost + " pack " + GH_TEST_DIR "/fixtures/assets --version 1.0.0 --app " +
                                          (root_ / "app").string() + " 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    auto run = testsupport::RunCommand(gamehost + " run --app " + (root_ / "app").string() + " --data " +
                                       (root_ / "data").string() + " --platform " + GetParam() + " --frames 3000 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    output_ = run.output;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Each fragment appears, in this order.
  void ExpectInOrder(std::initializer_list<const char*> fragments) {
    size_t at = 0;
    for (const char* f : fragments) {
      size_t found = output_.find(f, at);
      ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << f << "\n" << output_;
      at = found + std::string(f).size();
    }
  }

  fs::path root_;
  std::string output_;
};

TEST_P(ResourceScriptTest, LoadsCountsUnloadsAndLoadsAScene) {
  ExpectInOrder({
      "requests 2 (hero and its dependency)",
      "hero count 1 child Sword",
      "villain count 2 common 2",
      "villain count 1 common 1 deps false",
      "after forced StreamingAssets,villain.abpak\n",
      "error callbacks false operations 0",
      "variant sd",
      "Ambigious asset bundle variant chosen because there was no matching active variant: ui/atlas.hd",
      "variant hd",
      "after unload all StreamingAssets\n",
      "tile nil",
      "tile grass",
      "progress 100",
      "Finish loading scene Town at frame ",
      "event E_LoadSceneEnd",
      "scene done House mask -33",
      "held back false",
      "progress 100",
      "own scene load done true",
  });
  EXPECT_NE(output_.find("Failed downloading bundle nothere.abpak from "), std::string::npos) << output_;
  EXPECT_NE(output_.find("junk.abpak is not a valid asset bundle."), std::string::npos) << output_;
  EXPECT_EQ(output_.find("timed out"), std::string::npos) << output_;
}

INSTANTIATE_TEST_SUITE_P(Platforms, ResourceScriptTest, ::testing::Values("desktop", "android"));

}  // namespace

namespace {

// A start without a content update (the desktop; a phone build whose settings name no
// package server) still loads the manifest before Main, and the text asset LoadRes hands
// over lives as long as the script keeps it.
class DirectStartTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DirectStartTest, LoadResWorksFromMainAndTheTextAssetStaysWhileHeld) {
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / ("gh_direct_" + std::to_string(rd()));
  const std::string gamehost = std::string(GH_BINARY_DIR) + "/gamehost";
  auto packed = testsupport::RunCommand(gamehost + " pack " + GH_TEST_DIR "/fixtures/direct_start --version 1.0.0 --app " +
                                        (root / "app").string() + " 2>&1");
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  auto run = testsupport::RunCommand(gamehost + " run --app " + (root / "app").string() + " --data " +
                                     (root / "data").string() + " --platform " + GetParam() + " --frames 600 2>&1");
  fs::remove_all(root);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const size_t loaded = run.output.find("loaded x: kept text\n");
  ASSERT_NE(loaded, std::string::npos) << run.output;
  EXPECT_NE(run.output.find("after 10 frames: kept text\n", loaded), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Please initialize AssetBundleManifest"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("has been destroyed"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Platforms, DirectStartTest, ::testing::Values("desktop", "android"));

}  // namespace
