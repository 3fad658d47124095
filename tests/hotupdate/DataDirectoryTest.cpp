// Crash-safe changes to the data directory.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

#include "hotupdate/DataDirectory.h"

using namespace GameHost::hotupdate;
namespace fs = std::filesystem;

namespace {

// Each test works in a new randomly named folder under the system's temporary directory, removed
// afterwards.
class DataDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("gh_datadir_" + std::to_string(rd()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // A missing file reads as an empty string, so comparing with the expected content fails without
  // an extra check.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
};

TEST_F(DataDirectoryTest, WriteFileWholeReplacesAndLeavesNoTemporary) {
  // The folders "a/b" do not exist yet; the write creates them.
  WriteFileWhole(root_ / "a/b/c.txt", "first");
  WriteFileWhole(root_ / "a/b/c.txt", "second");
  EXPECT_EQ(Read(root_ / "a/b/c.txt"), "second");
  EXPECT_FALSE(fs::exists(TemporaryPathFor(root_ / "a/b/c.txt")));
  WriteVersionFile(root_, "1.20.3");
  EXPECT_EQ(Read(root_ / "version.txt"), "1.20.3");
}

TEST_F(DataDirectoryTest, AFailedWriteKeepsTheOldFileAndNoTemporary) {
  WriteFileWhole(root_ / "f", "old");
  fs::create_directories(root_ / "dir/inner");  // a non-empty directory cannot be replaced by a file
  EXPECT_THROW(WriteFileWhole(root_ / "dir", "new"), std::runtime_error);
  EXPECT_FALSE(fs::exists(TemporaryPathFor(root_ / "dir")));
  EXPECT_EQ(Read(root_ / "f"), "old");
}

TEST_F(DataDirectoryTest, LeftoverTemporaryFilesAreRemovedAndNothingElse) {
  WriteFileWhole(root_ / "keep.txt", "k");
  // This name ends in ".txt", so it has to survive: only the end of a name marks a temporary file.
  std::ofstream(root_ / "keep.ghpart.txt") << "k";
  fs::create_directories(root_ / "sub/deep");
  std::ofstream(TemporaryPathFor(root_ / "sub/deep/x.abpak")) << "partial";
  std::ofstream(TemporaryPathFor(root_ / "y")) << "partial";
  fs::create_directories(root_ / ("folder" + std::string(kTemporarySuffix)));  // a folder is not a temporary file
  // A sibling of the root, so TearDown does not reach it and the test removes it itself.
  fs::path outside = root_.string() + "_outside";
  fs::create_directories(outside);
  std::ofstream(TemporaryPathFor(outside / "z")) << "not ours";
  fs::create_directory_symlink(outside, root_ / "link");

  // The two are those for "x.abpak", found by descending into subfolders, and "y". The one behind
  // the link is neither counted nor removed.
  EXPECT_EQ(RemoveLeftoverTemporaryFiles(root_), 2);
  EXPECT_TRUE(fs::exists(root_ / "keep.txt"));
  EXPECT_TRUE(fs::exists(root_ / "keep.ghpart.txt"));
  EXPECT_TRUE(fs::exists(root_ / ("folder" + std::string(kTemporarySuffix))));
  EXPECT_TRUE(fs::exists(TemporaryPathFor(outside / "z")));
  fs::remove_all(outside);
  EXPECT_EQ(RemoveLeftoverTemporaryFiles(root_ / "missing"), 0);
}

TEST_F(DataDirectoryTest, ClearRemovesEverythingInsideButNotBeyondALink) {
  fs::path outside = root_.string() + "_outside";
  fs::create_directories(outside);
  std::ofstream(outside / "precious") << "p";
  WriteVersionFile(root_, "1.2.3");
  WriteFileWhole(root_ / "app/lua/a.abpak", "a");
  fs::create_directory_symlink(outside, root_ / "link");
  // The link itself goes, as the root must end up empty, but the folder it points to keeps its
  // file.
  ClearDataDirectory(root_);
  EXPECT_TRUE(fs::exists(root_));
  EXPECT_TRUE(fs::is_empty(root_));
  EXPECT_TRUE(fs::exists(outside / "precious"));
  fs::remove_all(outside);
  EXPECT_NO_THROW(ClearDataDirectory(root_ / "missing"));
}

// Killed at random moments, the clearing never leaves a version beside missing files.
TEST_F(DataDirectoryTest, AKillDuringClearingNeverLeavesTheVersionWithMissingFiles) {
  // Many files make the clearing last long enough for a kill to land inside it.
  constexpr int kFiles = 600;
  constexpr int kTrials = 8;
  // Restores the full state before every trial: all files first, then the version that vouches for
  // them.
  auto fill = [&] {
    fs::create_directories(root_);
    for (int i = 0; i < kFiles; ++i) std::ofstream(root_ / ("f" + std::to_string(i))) << "x";
    std::ofstream(root_ / "version.txt") << "1.2.3";
  };
  // How long one clearing takes here: the kills are spread over that span.
  fill();
  auto start = std::chrono::steady_clock::now();
  ClearDataDirectory(root_);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  // The fixed seed repeats the same random sequence on each run; the delays still scale with the
  // measured span.
  std::mt19937 random(12345);
  int sawPartial = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    fill();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char go = 1;
      // The byte tells the parent that the clearing is about to start, so the delay does not
      // include the time the fork takes.
      if (write(ready[1], &go, 1) != 1) _exit(1);
      ClearDataDirectory(root_);
      // _exit ends the child at once, without going on into the rest of the test or its TearDown,
      // which would delete the parent's folder.
      _exit(0);
    }
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    close(ready[1]);
    usleep(static_cast<useconds_t>(std::uniform_int_distribution<int64_t>(0, span.count())(random)));
    kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child's end comes before counting, or files could still vanish during the
    // count. It also reaps a child that had finished before the kill.
    waitpid(child, &status, 0);
    int left = 0;
    for (int i = 0; i < kFiles; ++i) left += fs::exists(root_ / ("f" + std::to_string(i)));
    // A version that survived must have all 600 files beside it, which holds only if the clearing
    // removes the version before any other file. With the version gone, any number may be left.
    if (fs::exists(root_ / "version.txt")) {
      EXPECT_EQ(left, kFiles) << "trial " << trial;
    }
    // Counted for the printed line only; where a kill lands depends on timing, so nothing is
    // asserted about it.
    if (left > 0 && left < kFiles) ++sawPartial;
  }
  std::printf("kills in the middle of the clearing: %d of %d (one clearing: %lld us)\n", sawPartial, kTrials,
              static_cast<long long>(span.count()));
}

}  // namespace
