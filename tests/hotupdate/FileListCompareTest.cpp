// Which listed files must be downloaded, from the local digests and the package's copies.
#include <gtest/gtest.h>

#include <optional>

#include "hotupdate/FileListCompare.h"

using namespace GameHost::hotupdate;

namespace {

const CompareSettings kSettings{"/data/app/", "http://s/android/StreamingAssets/", "1.20.7", false};

// A digest of the listed form (32 hexadecimal digits) ending in `tail`.
std::string Md5(const std::string& tail) { return std::string(32 - tail.size(), '0') + tail; }
const std::string m = Md5("e");

std::vector<std::string> Paths(const Comparison& c) {
  std::vector<std::string> out;
  for (const auto& r : c.records) out.push_back(r.path);
  return out;
}

TEST(CompareFileList, TheEdgeCasesOfLocalAndPackageCopies) {
  const std::string m1 = Md5("1"), m2 = Md5("2"), m3 = Md5("3"), m4 = Md5("4"), m5 = Md5("5"), m6 = Md5("6");
  FileList list = ReadServerFileList(
      "inPackage|" + m1 + "|1\n"          // absent locally, package has the same digest: not downloaded
      "packageDiffers|" + m2 + "|2\n"     // absent locally, package copy differs: downloaded
      "localCurrent|" + m3 + "|4\n"       // local digest matches, whatever the package holds
      "localStale|" + m4 + "|8\n"         // local digest differs even though the package copy matches
      "absent|" + m5 + "|16\n"            // nowhere: downloaded
      "trimmed| " + m6 + " |32\n"         // the listed digest is compared trimmed, kept as listed
      "absent|" + m5 + "|64\n");          // the same address again: not added twice
  PackageDigests package{{"inPackage", " " + m1 + " "}, {"packageDiffers", "old"}, {"localStale", m4}, {"trimmed", m6}};
  std::vector<std::optional<LocalDigest>> local{
      std::nullopt, std::nullopt, LocalDigest{m3, ""}, LocalDigest{Md5("zz"), ""}, std::nullopt, std::nullopt,
      std::nullopt};
  Comparison c = CompareFileList(list, package, kSettings, local);
  EXPECT_EQ(Paths(c), (std::vector<std::string>{"packageDiffers", "localStale", "absent"}));
  EXPECT_EQ(c.needDownloadSize, 2 + 8 + 16);
  EXPECT_EQ(c.records[0].url, "http://s/android/StreamingAssets/packageDiffers?v=1.20.7");
  EXPECT_EQ(c.records[0].localfile, "/data/app/packageDiffers");
}

TEST(CompareFileList, KnownAddressesAndLargeSizes) {
  FileList list = ReadServerFileList("a|" + m + "|3000000000\nb|" + m + "|3000000000\nc|" + m + "|1\n");
  Comparison c = CompareFileList(list, {}, kSettings, {}, {"http://s/android/StreamingAssets/c?v=1.20.7"});
  EXPECT_EQ(Paths(c), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(c.needDownloadSize, 6000000000LL);  // beyond 32 bits
  EXPECT_EQ(c.records[0].localfile, "/data/app/a");

  FileList huge = ReadServerFileList("a|" + m + "|9223372036854775807\nb|" + m + "|1\n");
  EXPECT_THROW(CompareFileList(huge, {}, kSettings, {}), UpdateInputError);
}

TEST(CompareFileList, WithSha256ALocalFileMustMatchBothDigests) {
  const std::string sha = std::string(60, '0') + "abcd", other = std::string(60, '0') + "ffff";
  std::string upper = sha;
  upper.replace(60, 4, "ABCD");
  FileList list = ReadServerFileList("a|" + m + "|1|" + upper + "\nb|" + m + "|1|" + sha + "\nc|" + m + "|1\n");
  std::vector<std::optional<LocalDigest>> local{LocalDigest{m, sha}, LocalDigest{m, other}, LocalDigest{m, ""}};
  CompareSettings withSha = kSettings;
  withSha.checkSha256 = true;
  EXPECT_EQ(Paths(CompareFileList(list, {}, withSha, local)), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(CompareFileList(list, {}, kSettings, local).records.empty());
}

// Each path segment and the version are percent-encoded in the address; the local
// path is the listed one.
TEST(CompareFileList, AddressesArePercentEncoded) {
  struct Case {
    std::string path, version, url;
  };
  const Case cases[] = {
      {"a b/c#d?e%f\tg.txt", "1.20.7", "a%20b/c%23d%3Fe%25f%09g.txt?v=1.20.7"},
      {"plain-name_1.2~x/y.abpak", "1.20.7", "plain-name_1.2~x/y.abpak?v=1.20.7"},
      {"\xe4\xb8\xad.txt", "1.0.1\n", "%E4%B8%AD.txt?v=1.0.1%0A"},
      {"q", "1&x=/y #", "q?v=1%26x%3D%2Fy%20%23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CompareSettings settings = kSettings;
    settings.version = c.version;
    FileList list = ReadServerFileList(c.path + "|" + m + "|1\n");
    Comparison out = CompareFileList(list, {}, settings, {});
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(out.records[0].url, settings.baseUrl + c.url);
    EXPECT_EQ(out.records[0].localfile, settings.dataPath + c.path);
  }
}

// From 1000 files on the limit stays 100, however long the list.
TEST(DownloadLimit, FollowsTheTableAndStays100From1000) {
  const std::pair<size_t, int> cases[] = {{1, 10},     {49, 10},    {50, 20},    {99, 20},    {100, 30},
                                          {499, 30},   {500, 50},   {999, 50},   {1000, 100}, {2999, 100},
                                          {3000, 100}, {5000, 100}, {1000000, 100}};
  for (auto [n, limit] : cases) EXPECT_EQ(DownloadLimitFor(n), limit) << n;
}

}  // namespace
