// The digest scan over real files: same answer as the comparison, digests taken from the
// cache only for files unchanged since they were verified, a corrupt cache tolerated.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <sys/stat.h>

#include "hotupdate/DigestScan.h"
#include "engine/base/Digest.h"

using namespace GameHost::hotupdate;
namespace fs = std::filesystem;

namespace {

class DigestScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("gh_scan_" + std::to_string(rd()));
    fs::create_directories(root_);
    settings_ = {root_.string() + "/", "http://s/", "1", false};
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes a file and moves its modification time into the past, as a file verified
  // by an earlier run would be.
  void Write(const std::string& path, const std::string& bytes, int ageSeconds = 60) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary) << bytes;
    if (ageSeconds) fs::last_write_time(root_ / path, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
  }
  std::string Md5Of(const std::string& path) { return engine::DigestFile(root_ / path, false).md5; }

  ScanResult Scan(const std::string& listText, unsigned workers = 3) {
    ScanJob job;
    job.list = ReadServerFileList(listText);
    job.settings = settings_;
    job.workers = workers;
    return DigestScan(std::move(job)).Wait();
  }

  fs::path root_;
  CompareSettings settings_;
};

std::vector<std::string> Paths(const ScanResult& r) {
  std::vector<std::string> out;
  for (const auto& rec : r.comparison.records) out.push_back(rec.path);
  return out;
}

TEST_F(DigestScanTest, FindsChangedFilesInListOrderAndReusesDigestsOfUnchangedOnes) {
  std::string list;
  for (int i = 0; i < 40; ++i) {
    std::string path = "d" + std::to_string(i % 4) + "/f" + std::to_string(i);
    Write(path, std::string(1000 + i, static_cast<char>('a' + i % 26)));
    // Every fifth listed digest differs from the file.
    list += path + "|" + (i % 5 == 0 ? std::string(32, '0') : Md5Of(path)) + "|" + std::to_string(1000 + i) + "\n";
  }
  list += "missing/file|" + std::string(32, '1') + "|7\n";

  ScanResult first = Scan(list);
  std::vector<std::string> expected;
  for (int i = 0; i < 40; i += 5) expected.push_back("d" + std::to_string(i % 4) + "/f" + std::to_string(i));
  expected.push_back("missing/file");
  EXPECT_EQ(Paths(first), expected);
  EXPECT_EQ(first.hashed, 40);
  EXPECT_EQ(first.fromCache, 0);

  ScanResult second = Scan(list, 1);
  EXPECT_EQ(Paths(second), expected);
  EXPECT_EQ(second.fromCache, 32);  // the verified ones
  EXPECT_EQ(second.hashed, 8);
}

TEST_F(DigestScanTest, AChangedFileIsHashedAgain) {
  Write("a", "one");
  Write("b", "two");
  Write("c", "333");
  const std::string list = "a|" + Md5Of("a") + "|3\nb|" + Md5Of("b") + "|3\nc|" + Md5Of("c") + "|3\n";
  ASSERT_TRUE(Scan(list).comparison.records.empty());
  // a: new content and time; b: replaced by a rename keeping size and time (a new
  // inode); c: unchanged.
  Write("a", "ONE", 30);
  auto bTime = fs::last_write_time(root_ / "b");
  Write("b.new", "TWO", 0);
  fs::last_write_time(root_ / "b.new", bTime);
  fs::rename(root_ / "b.new", root_ / "b");
  ScanResult r = Scan(list);
  EXPECT_EQ(Paths(r), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.fromCache, 1);
}

TEST_F(DigestScanTest, AFreshlyWrittenFileIsNotTrustedFromTheCache) {
  Write("a", "one", 0);
  const std::string list = "a|" + Md5Of("a") + "|3\n";
  Scan(list);
  EXPECT_EQ(Scan(list).fromCache, 0);
}

TEST_F(DigestScanTest, ACorruptCacheOnlyCostsRehashing) {
  Write("a", "one");
  Write("b", "two");
  const std::string list = "a|" + Md5Of("a") + "|3\nb|" + Md5Of("b") + "|3\n";
  Scan(list);
  std::string cache;
  {
    std::ifstream in(root_ / kDigestCacheFileName, std::ios::binary);
    cache.assign(std::istreambuf_iterator<char>(in), {});
  }
  // A cut line and a garbled one: each only loses its own entry.
  const std::string variants[] = {cache.substr(0, cache.size() - 10), "garbage\n" + cache,
                                  cache + "1 2 3 nothex - x\n" + std::string(5000, '\xff')};
  const int expectedHits[] = {1, 0, 2};
  for (int v = 0; v < 3; ++v) {
    std::ofstream(root_ / kDigestCacheFileName, std::ios::binary) << variants[v];
    ScanResult r = Scan(list);
    EXPECT_TRUE(r.comparison.records.empty());
    EXPECT_EQ(r.fromCache, expectedHits[v]) << v;
    Scan(list);  // mended again
  }
}

TEST_F(DigestScanTest, ADigestFromTheCacheStillMeansTheListedOne) {
  Write("a", "one");
  Scan("a|" + Md5Of("a") + "|3\n");
  ScanResult r = Scan("a|" + std::string(32, 'f') + "|3\n");  // the server has a new a
  EXPECT_EQ(Paths(r), (std::vector<std::string>{"a"}));
  EXPECT_EQ(r.fromCache, 1);
}

TEST_F(DigestScanTest, AListedPathThatIsADirectoryFailsTheScanNamingIt) {
  fs::create_directories(root_ / "dir");
  ScanJob job;
  job.list = ReadServerFileList("dir|" + std::string(32, '0') + "|1\n");
  job.settings = settings_;
  try {
    DigestScan(std::move(job)).Wait();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("dir"), std::string::npos);
  }
}

TEST_F(DigestScanTest, Sha256IsCheckedAndCachedWhenAsked) {
  Write("a", "one");
  const std::string sha = engine::Sha256Hex("one");
  settings_.checkSha256 = true;
  const std::string good = "a|" + Md5Of("a") + "|3|" + sha + "\n";
  EXPECT_TRUE(Scan(good).comparison.records.empty());
  ScanResult again = Scan(good);
  EXPECT_TRUE(again.comparison.records.empty());
  EXPECT_EQ(again.fromCache, 1);
  EXPECT_EQ(Paths(Scan("a|" + Md5Of("a") + "|3|" + std::string(64, '0') + "\n")), (std::vector<std::string>{"a"}));
}

TEST_F(DigestScanTest, DestroyingARunningScanCancelsIt) {
  std::string list;
  for (int i = 0; i < 200; ++i) {
    Write("f" + std::to_string(i), std::string(1 << 16, 'x'));
    list += "f" + std::to_string(i) + "|" + std::string(32, '0') + "|65536\n";
  }
  ScanJob job;
  job.list = ReadServerFileList(list);
  job.settings = settings_;
  { DigestScan scan(std::move(job)); }  // joins its threads: nothing runs on after it (ASan sees a late access)
}

}  // namespace
