// The readers of the package server's lists: what they take from well-formed text and
// how malformed text is refused with the file named.
#include <gtest/gtest.h>

#include <string>

#include "hotupdate/UpdateLists.h"

using namespace GameHost::hotupdate;

namespace {

struct UrlCase {
  const char* name;
  const char* xml;
  UrlList before;
  UrlList expected;
};

class UrlConfigChoice : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlConfigChoice, PicksTheApplicationEntryThenPublish) {
  const UrlCase& c = GetParam();
  UrlList list = c.before;
  ApplyUrlConfig(ParseUrlConfig(c.xml), "com.demo.app", list);
  EXPECT_EQ(list.hotUpdateUrl, c.expected.hotUpdateUrl);
  EXPECT_EQ(list.apkUrl, c.expected.apkUrl);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlConfigChoice,
    ::testing::Values(
        UrlCase{"own", R"(<UrlConfig>
          <a packageName="publish" hotUpdateUrl="http://p/" apkUrl="http://p/a.apk"/>
          <b packageName="com.demo.app" hotUpdateUrl="http://own/" apkUrl="http://own/a.apk"/>
          <c packageName="com.demo.app" hotUpdateUrl="http://second/" apkUrl="x"/></UrlConfig>)",
                {}, {"http://own/", "http://own/a.apk"}},
        UrlCase{"caseSensitive", R"(<UrlConfig>
          <b packageName="COM.DEMO.APP" hotUpdateUrl="http://own/" apkUrl="http://own/a.apk"/>
          <a packageName="publish" hotUpdateUrl="http://p/" apkUrl="http://p/a.apk"/></UrlConfig>)",
                {}, {"http://p/", "http://p/a.apk"}},
        UrlCase{"emptyApkTakesBothFromPublish", R"(<UrlConfig>
          <b packageName="com.demo.app" hotUpdateUrl="http://own/" apkUrl=""/>
          <a packageName="publish" hotUpdateUrl="http://p/" apkUrl="http://p/a.apk"/></UrlConfig>)",
                {}, {"http://p/", "http://p/a.apk"}},
        UrlCase{"emptyApkWithoutPublishKeepsOwn", R"(<UrlConfig>
          <b packageName="com.demo.app" hotUpdateUrl="http://own/" apkUrl=""/></UrlConfig>)",
                {}, {"http://own/", ""}},
        UrlCase{"noEntryKeepsEarlierValues", R"(<UrlConfig>
          <b packageName="other" hotUpdateUrl="http://o/" apkUrl="http://o/a.apk"/></UrlConfig>)",
                {"http://old/", "http://old/a.apk"}, {"http://old/", "http://old/a.apk"}},
        UrlCase{"commentsAreIgnored", R"(<UrlConfig><!-- note -->
          <b packageName="com.demo.app" hotUpdateUrl="http://own/" apkUrl="http://own/a.apk"/></UrlConfig>)",
                {}, {"http://own/", "http://own/a.apk"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UrlConfigErrors, MalformedListsAreRefusedNamingTheFile) {
  const char* bad[] = {
      "",
      "<UrlConfig><a packageName='x'",
      "<Other><a packageName='com.demo.app' hotUpdateUrl='h' apkUrl='a'/></Other>",
      "<UrlConfig>text<a packageName='com.demo.app' hotUpdateUrl='h' apkUrl='a'/></UrlConfig>",
      "<UrlConfig><a hotUpdateUrl='h' apkUrl='a'/></UrlConfig>",
      "<UrlConfig><a packageName='com.demo.app' apkUrl='a'/></UrlConfig>",    // used entry lacks an address
      "<UrlConfig><a packageName='com.demo.app' hotUpdateUrl=''/></UrlConfig>",
  };
  for (const char* xml : bad) {
    UrlList list;
    try {
      ApplyUrlConfig(ParseUrlConfig(xml), "com.demo.app", list);
      ADD_FAILURE() << "accepted: " << xml;
    } catch (const UpdateInputError& e) {
      EXPECT_NE(std::string(e.what()).find("UrlConfig.xml"), std::string::npos) << e.what();
    }
  }
  // An entry that is not used may lack its addresses.
  UrlList list;
  ApplyUrlConfig(ParseUrlConfig("<UrlConfig><z packageName='other'/>"
                                "<a packageName='com.demo.app' hotUpdateUrl='h' apkUrl='a'/></UrlConfig>"),
                 "com.demo.app", list);
  EXPECT_EQ(list.hotUpdateUrl, "h");
}

TEST(UrlConfigProbe, FindsTheFirstEntryByName) {
  auto entries = ParseUrlConfig(
      "<UrlConfig><a packageName='publish' hotUpdateUrl='p1'/><b packageName='publish' hotUpdateUrl='p2'/></UrlConfig>");
  ASSERT_NE(FindUrlEntry(entries, "publish"), nullptr);
  EXPECT_EQ(FindUrlEntry(entries, "publish")->hotUpdateUrl, "p1");
  EXPECT_EQ(FindUrlEntry(entries, "com.demo.app"), nullptr);
}

struct VersionCase {
  const char* body;
  VersionFault fault;
  const char* text;
  int app, content;
};

TEST(VersionText, TrimsTheTextAndReadsTheSecondAndThirdNumbers) {
  const VersionCase cases[] = {
      {"Version=1.20.3", VersionFault::None, "1.20.3", 20, 3},
      {"Version=1.9.3", VersionFault::None, "1.9.3", 9, 3},
      {"Version=x.20.3.7", VersionFault::None, "x.20.3.7", 20, 3},  // first and fourth are not read
      // White space around the version (an editor's line end) is not part of it.
      {"Version=1.20.3\n", VersionFault::None, "1.20.3", 20, 3},
      {"Version=1.20.3\r\n", VersionFault::None, "1.20.3", 20, 3},
      {" \tVersion=1.0.1 \n\n", VersionFault::None, "1.0.1", 0, 1},
      {"\n", VersionFault::TooFewParts, "", 0, 0},
      {"Version=Version=1.2.3", VersionFault::None, "1.2.3", 2, 3},
      {"1.2.3", VersionFault::None, "1.2.3", 2, 3},
      {"Version=1.20", VersionFault::TooFewParts, "", 0, 0},
      {"", VersionFault::TooFewParts, "", 0, 0},
      {"Version=1.a.3", VersionFault::NotANumber, "", 0, 0},
      {"Version=1.20.", VersionFault::NotANumber, "", 0, 0},
      {"Version=1.2147483648.3", VersionFault::NotANumber, "", 0, 0},
      {"Version=1.-2.+3", VersionFault::None, "1.-2.+3", -2, 3},
      {"Version=1.+-2.3", VersionFault::NotANumber, "", 0, 0},
  };
  for (const VersionCase& c : cases) {
    VersionRead r = ReadVersionText(c.body, "server version.txt");
    EXPECT_EQ(r.fault, c.fault) << c.body;
    if (c.fault == VersionFault::None) {
      ASSERT_TRUE(r.version) << c.body;
      EXPECT_EQ(r.version->text, c.text);
      EXPECT_EQ(r.version->appNumber, c.app);
      EXPECT_EQ(r.version->contentNumber, c.content);
    } else {
      EXPECT_FALSE(r.version);
      EXPECT_NE(r.message.find("server version.txt"), std::string::npos) << r.message;
    }
  }
}

// Digests of the right form: 32 and 64 hexadecimal digits.
const std::string kMd5A(32, 'a'), kMd5B = "0123456789ABCDEF0123456789abcdef";
const std::string kSha(64, 'f');

TEST(ServerFileList, ReadsFieldsAndSkipsPathsOutsideTheRoot) {
  FileList list = ReadServerFileList(
      "lua/main.abpak|" + kMd5A + "|10\n"
      "\n"
      "ui/a b.abpak| " + kMd5B + " |3000000000|" + kSha + " \r\n"
      "/etc/passwd|" + kMd5A + "|1\n"
      "x/../../y|" + kMd5A + "|1\n"
      "..|" + kMd5A + "|1\n"
      "a/..x/ok|" + kMd5A + "|1||more|fields\n"
      "version.txt|" + kMd5A + "|14\n");
  ASSERT_EQ(list.files.size(), 4u);
  EXPECT_EQ(list.files[0].path, "lua/main.abpak");
  EXPECT_EQ(list.files[0].md5, kMd5A);
  EXPECT_EQ(list.files[0].size, 10);
  EXPECT_EQ(list.files[0].sha256, "");
  EXPECT_EQ(list.files[1].path, "ui/a b.abpak");
  EXPECT_EQ(list.files[1].md5, " " + kMd5B + " ");  // kept as listed
  EXPECT_EQ(list.files[1].size, 3000000000LL);
  EXPECT_EQ(list.files[1].sha256, kSha);
  EXPECT_EQ(list.files[1].line, 3);
  EXPECT_EQ(list.files[2].path, "a/..x/ok");
  EXPECT_EQ(list.files[2].sha256, "") << "an empty fourth field is no SHA-256";
  EXPECT_EQ(list.files[3].path, "version.txt");
  ASSERT_EQ(list.skipped.size(), 3u);
  EXPECT_EQ(list.skipped[0].path, "/etc/passwd");
  EXPECT_EQ(list.skipped[1].line, 5);
}

TEST(ServerFileList, MalformedLinesAreRefusedWithFileAndLine) {
  const std::string bad[] = {
      "a|" + kMd5A + "\n",                             // two fields
      "a|" + kMd5A + "|\n",                            // empty size
      "a|" + kMd5A + "|12x\n",                         // not a number
      "a|" + kMd5A + "|-1\n",                          // negative
      "a|" + kMd5A + "|99999999999999999999\n",        // beyond 64 bits
      "ok|" + kMd5A + "|1\nno fields at all",          // second line
  };
  for (const std::string& body : bad) {
    try {
      ReadServerFileList(body);
      ADD_FAILURE() << "accepted: " << body;
    } catch (const UpdateInputError& e) {
      EXPECT_NE(std::string(e.what()).find("files.txt line "), std::string::npos) << e.what();
    }
  }
}

// The digests end up in file names (the resume file carries the MD5): a list whose
// digests are not plain hexadecimal of the right length is refused as a whole, even
// on a line whose path would be skipped.
TEST(ServerFileList, DigestsThatAreNotHexadecimalOfTheirLengthAreRefused) {
  const std::string bad[] = {
      "big.bin|x/../../../../outside/PWNED|300000\n",
      "a|" + std::string(31, 'a') + "|1\n",
      "a|" + std::string(33, 'a') + "|1\n",
      "a|" + std::string(31, 'a') + "g|1\n",
      "a||1\n",
      "a|" + kMd5A + "/|1\n",
      "a|" + kMd5A + "|1|" + std::string(63, 'f') + "\n",
      "a|" + kMd5A + "|1|" + std::string(63, 'f') + "/\n",
      "a|" + kMd5A + "|1|" + std::string(65, 'f') + "\n",
      "/etc/passwd|../x|1\n",
  };
  for (const std::string& body : bad) {
    try {
      ReadServerFileList(body);
      ADD_FAILURE() << "accepted: " << body;
    } catch (const UpdateInputError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("files.txt line 1: "), std::string::npos) << what;
      EXPECT_NE(what.find("hexadecimal digits"), std::string::npos) << what;
    }
  }
}

TEST(ServerFileList, OneHugeLineIsRefusedWithAShortMessage) {
  std::string body(100 << 20, 'x');
  try {
    ReadServerFileList(body);
    FAIL();
  } catch (const UpdateInputError& e) {
    EXPECT_LT(std::string(e.what()).size(), 200u);
  }
}

TEST(PackageFileList, TakesTheFirstTwoFieldsAndTheFirstLineOfAPath) {
  PackageDigests d = ReadPackageFileList("a|m1|5\nb|m2\nnothing\na|m3|1\n");
  EXPECT_EQ(d.size(), 2u);
  EXPECT_EQ(d["a"], "m1");
  EXPECT_EQ(d["b"], "m2");
}

}  // namespace
