// Which listed files must be downloaded, from the local digests and the package's copies.
#include <gtest/gtest.h>

#include <optional>

#include "hotupdate/FileListCompare.h"

using namespace GameHost::hotupdate;

namespace {

const CompareSettings kSettings{"/data/app/", "http://s/android/StreamingAssets/", "1.20.7", false};

std::vector<std::string> Paths(const Comparison& c) {
  std::vector<std::string> out;
  for (const auto& r : c.records) out.push_back(r.path);
  return out;
}

TEST(CompareFileList, TheEdgeCasesOfLocalAndPackageCopies) {
  FileList list = ReadServerFileList(
      "inPackage|m1|1\n"          // absent locally, package has the same digest: not downloaded
      "packageDiffers|m2|2\n"     // absent locally, package copy differs: downloaded
      "localCurrent|m3|4\n"       // local digest matches, whatever the package holds
      "localStale|m4|8\n"         // local digest differs even though the package copy matches
      "absent|m5|16\n"            // nowhere: downloaded
      "trimmed| m6 |32\n"         // the listed digest is compared trimmed, kept as listed
      "absent|m5|64\n");          // the same address again: not added twice
  PackageDigests package{{"inPackage", " m1 "}, {"packageDiffers", "old"}, {"localStale", "m4"}, {"trimmed", "m6"}};
  std::vector<std::optional<LocalDigest>> local{
      std::nullopt, std::nullopt, LocalDigest{"m3", ""}, LocalDigest{"zz", ""}, std::nullopt, std::nullopt,
      std::nullopt};
  Comparison c = CompareFileList(list, package, kSettings, local);
  EXPECT_EQ(Paths(c), (std::vector<std::string>{"packageDiffers", "localStale", "absent"}));
  EXPECT_EQ(c.needDownloadSize, 2 + 8 + 16);
  EXPECT_EQ(c.records[0].url, "http://s/android/StreamingAssets/packageDiffers?v=1.20.7");
  EXPECT_EQ(c.records[0].localfile, "/data/app/packageDiffers");
}

TEST(CompareFileList, KnownAddressesAndLargeSizes) {
  FileList list = ReadServerFileList("a|m|3000000000\nb|m|3000000000\nc|m|1\n");
  Comparison c = CompareFileList(list, {}, kSettings, {}, {"http://s/android/StreamingAssets/c?v=1.20.7"});
  EXPECT_EQ(Paths(c), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(c.needDownloadSize, 6000000000LL);  // beyond 32 bits
  EXPECT_EQ(c.records[0].localfile, "/data/app/a");

  FileList huge = ReadServerFileList("a|m|9223372036854775807\nb|m|1\n");
  EXPECT_THROW(CompareFileList(huge, {}, kSettings, {}), UpdateInputError);
}

TEST(CompareFileList, WithSha256ALocalFileMustMatchBothDigests) {
  FileList list = ReadServerFileList("a|m|1|ABCD\nb|m|1|abcd\nc|m|1\n");
  std::vector<std::optional<LocalDigest>> local{LocalDigest{"m", "abcd"}, LocalDigest{"m", "ffff"},
                                                LocalDigest{"m", ""}};
  CompareSettings withSha = kSettings;
  withSha.checkSha256 = true;
  EXPECT_EQ(Paths(CompareFileList(list, {}, withSha, local)), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(CompareFileList(list, {}, kSettings, local).records.empty());
}

// From 1000 files on the limit stays 100, however long the list.
TEST(DownloadLimit, FollowsTheTableAndStays100From1000) {
  const std::pair<size_t, int> cases[] = {{1, 10},     {49, 10},    {50, 20},    {99, 20},    {100, 30},
                                          {499, 30},   {500, 50},   {999, 50},   {1000, 100}, {2999, 100},
                                          {3000, 100}, {5000, 100}, {1000000, 100}};
  for (auto [n, limit] : cases) EXPECT_EQ(DownloadLimitFor(n), limit) << n;
}

}  // namespace
