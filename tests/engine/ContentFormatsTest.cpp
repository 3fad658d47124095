// The content formats: what the readers take from well-formed text, how malformed text
// is refused with the file named, and that what the packer's writers produce reads back
// unchanged.
#include <gtest/gtest.h>

#include <string>

#include "engine/content/ContentNames.h"
#include "engine/content/FileList.h"
#include "engine/content/Manifest.h"
#include "engine/content/UrlConfig.h"
#include "engine/content/VersionFile.h"

using namespace engine::content;

namespace {

// Feeds literal text to the readers of the content formats and compares the parsed values, or the
// error, with what is expected. The later tests run the writers and pass their output back through
// the readers, so both sides have to agree on the format. The readers report trouble in different
// ways: a version read returns a fault with a message, the server file list throws FormatError,
// and the manifest result has to be tested before use. The tests share constants only and can run
// in any order.
TEST(UrlConfigProbe, FindsTheFirstEntryByName) {
  // The two elements have different tag names and the same packageName. The tag plays no part in
  // the lookup, and the earlier entry wins.
  auto entries = ParseUrlConfig(
      "<UrlConfig><a packageName='publish' hotUpdateUrl='p1'/><b packageName='publish' hotUpdateUrl='p2'/></UrlConfig>");
  ASSERT_NE(FindUrlEntry(entries, "publish"), nullptr);
  EXPECT_EQ(FindUrlEntry(entries, "publish")->hotUpdateUrl, "p1");
  EXPECT_EQ(FindUrlEntry(entries, "com.demo.app"), nullptr);
}

// One text and its expected reading. The fields text, app and content are compared only when fault
// is None.
struct VersionCase {
  const char* body;
  VersionFault fault;
  const char* text;
  int app, content;
};

TEST(VersionText, TrimsTheTextAndReadsTheSecondAndThirdNumbers) {
  // A missing part and a bad part are told apart: "1.20" has two parts, while "1.20." has three
  // with the last one empty, which is not a number. 2147483648 is one more than a 32-bit int can
  // hold. A single sign is accepted, two in a row are not.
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
    // The second argument names the source of the text, and the failure message has to repeat it.
    VersionRead r = ReadVersionText(c.body, "server version.txt");
    EXPECT_EQ(r.fault, c.fault) << c.body;
    if (c.fault == VersionFault::None) {
      // Has to stop the test on failure, because the lines below dereference the version.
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
  // Eight lines give four files and three skipped paths; the blank one gives neither. A path is
  // skipped when it is absolute or climbs out through a part that is exactly "..", so "a/..x/ok"
  // stays.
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
  // The size does not fit in 32 bits, so it has to be held in a wider type.
  EXPECT_EQ(list.files[1].size, 3000000000LL);
  EXPECT_EQ(list.files[1].sha256, kSha);
  // Blank lines count in the numbering, so a reported line matches what an editor shows.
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
      // This failure does not end the test, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted: " << body;
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("files.txt line "), std::string::npos) << e.what();
    }
  }
}

// The digests end up in file names (the resume file carries the MD5): a list whose
// digests are not plain hexadecimal of the right length is refused as a whole, even
// on a line whose path would be skipped.
TEST(ServerFileList, DigestsThatAreNotHexadecimalOfTheirLengthAreRefused) {
  // The lengths fall on either side of the right ones: 31 and 33 around 32, 63 and 65 around 64.
  // Other entries have the right length but one character that is not a hexadecimal digit, or a
  // slash too many.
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
    } catch (const FormatError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("files.txt line 1: "), std::string::npos) << what;
      EXPECT_NE(what.find("hexadecimal digits"), std::string::npos) << what;
    }
  }
}

TEST(ServerFileList, OneHugeLineIsRefusedWithAShortMessage) {
  // 100 << 20 is 104857600 characters with no separator and no line end, so the whole body is a
  // single line with one field.
  std::string body(100 << 20, 'x');
  try {
    ReadServerFileList(body);
    FAIL();
  } catch (const FormatError& e) {
    // The message cannot quote the line in full, or it would be as large as the input.
    EXPECT_LT(std::string(e.what()).size(), 200u);
  }
}

TEST(PackageFileList, TakesTheFirstTwoFieldsAndTheFirstLineOfAPath) {
  // The line without a separator is left out, and the second line for "a" does not replace m1.
  // Unlike the server list, this reader accepts two fields and digests of any form.
  PackageDigests d = ReadPackageFileList("a|m1|5\nb|m2\nnothing\na|m3|1\n");
  EXPECT_EQ(d.size(), 2u);
  // The index operator adds a missing key, so the size is checked before it is used.
  EXPECT_EQ(d["a"], "m1");
  EXPECT_EQ(d["b"], "m2");
}

// ---- what the writers produce reads back ----

TEST(FileListWriter, EveryListablePathReadsBackUnchanged) {
  // The names include spaces, characters with a meaning in URLs and text outside ASCII, none of
  // which may be escaped or altered on the way.
  const char* paths[] = {"lua/lua.abpak", "StreamingAssets", "ui/a b.abpak", "files/%23?v=1&x", "名前/ファイル.txt",
                         "a/..x/ok", "version.txt"};
  std::string body;
  for (const char* p : paths) {
    ASSERT_EQ(ListedPathProblem(p), "") << p;
    // Each written line brings its own line end, so joining them is enough to make a list.
    body += FilesListLine(p, kMd5A, 42, kSha);
  }
  FileList list = ReadServerFileList(body);
  // The same text goes through both readers, so one written list has to suit the server side and
  // the package side.
  PackageDigests package = ReadPackageFileList(body);
  ASSERT_EQ(list.files.size(), std::size(paths));
  EXPECT_TRUE(list.skipped.empty());
  for (size_t i = 0; i < std::size(paths); ++i) {
    EXPECT_EQ(list.files[i].path, paths[i]);
    EXPECT_EQ(list.files[i].md5, kMd5A);
    EXPECT_EQ(list.files[i].size, 42);
    EXPECT_EQ(list.files[i].sha256, kSha);
    EXPECT_EQ(list.files[i].line, static_cast<int>(i) + 1);
    EXPECT_EQ(package[paths[i]], kMd5A);
  }
}

TEST(FileListWriter, PathsTheReaderWouldChangeAreRefusedByTheNameRules) {
  // One byte over the limit. The check at the end of the test takes a name of exactly the limit,
  // which pins the boundary from both sides.
  const std::string tooLong(engine::kMaxContentNameBytes + 1, 'n');
  // The explicit length of 3 keeps the zero byte in the string; without it the text would stop at
  // "a". The byte \xff cannot occur in UTF-8.
  const std::string bad[] = {" lead", "trail ", "a|b", "a\nb", "a\\b", std::string("a\0b", 3), "a/../b",
                             "a//b", "/abs", "\xff.txt", tooLong, "x.ghpart", "x.ghresume"};
  for (const std::string& path : bad) EXPECT_NE(ListedPathProblem(path), "") << path;
  EXPECT_EQ(ListedPathProblem(std::string(engine::kMaxContentNameBytes, 'n')), "");
}

TEST(VersionFileWriter, WritesWhatTheReaderReadsAndOnlyVersionsItCanRead) {
  struct Case {
    const char* version;
    bool writable;
    int app, content;
  };
  // The writer is stricter than the reader. "1.-2.3" can be read, giving -2, but may not be
  // written. Nine digits are allowed, while the ten of 1234567890 are refused although the value
  // fits in an int. An empty fourth part also refuses "1.2.3.", even though the fourth number is
  // never read.
  const Case cases[] = {
      {"1.0.0", true, 0, 0},       {"1.20.3", true, 20, 3},      {"1.2.3.4", true, 2, 3},
      {"0.999999999.7", true, 999999999, 7},
      {"1.2", false, 0, 0},        {"", false, 0, 0},            {"1..2", false, 0, 0},
      {"1.2.x", false, 0, 0},      {"1.2.3.", false, 0, 0},      {"1.1234567890.0", false, 0, 0},
      {"1.-2.3", false, 0, 0},     {" 1.2.3", false, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsVersion(c.version), c.writable) << c.version;
    // A refused version has no text to read back.
    if (!c.writable) continue;
    const std::string text = VersionFileText(c.version);
    EXPECT_EQ(text, std::string("Version=") + c.version);
    VersionRead r = ReadVersionText(text, kVersionFileName);
    ASSERT_TRUE(r.version) << c.version;
    EXPECT_EQ(r.version->text, c.version);
    EXPECT_EQ(r.version->appNumber, c.app);
    EXPECT_EQ(r.version->contentNumber, c.content);
  }
}

TEST(UrlConfigWriter, OneEntryReadsBackWithItsAddressesEvenWithMarkupInThem) {
  // The addresses hold ampersands, angle brackets and both kinds of quote, which would break an
  // XML attribute if they were written unescaped.
  const UrlEntry written{"com.demo.app", "http://127.0.0.1:8090/a&b<c>\"d\"/", "http://h/x.apk?a='1'&b=2"};
  const std::string xml = WriteUrlConfig(written);
  EXPECT_EQ(xml.find('\n'), std::string::npos) << "the elements with nothing between them: " << xml;
  auto entries = ParseUrlConfig(xml);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].packageName, written.packageName);
  EXPECT_EQ(entries[0].hotUpdateUrl, written.hotUpdateUrl);
  EXPECT_EQ(entries[0].apkUrl, written.apkUrl);
  EXPECT_TRUE(entries[0].hasBothAddresses);
}

TEST(ManifestWriter, WritesTheFixedFormAndReadsBackEveryEntry) {
  // The entries cover a bundle with no dependencies, one with two, and one with a variant.
  const ManifestBundles bundles = {
      {"common.abpak", {"c0", {}, ""}},
      {"hero.abpak", {"h1", {"common.abpak", "ui/atlas.hd"}, ""}},
      {"ui/atlas.hd", {"a2", {}, "hd"}},
  };
  // An empty list of dependencies is still written as [], while an empty variant leaves its key
  // out.
  const std::string text = WriteManifest(bundles);
  // The bytes are part of the build's determinism: sorted names and keys, one-space indent.
  EXPECT_EQ(text,
            "{\n \"bundles\": {\n"
            "  \"common.abpak\": {\n   \"dependencies\": [],\n   \"hash\": \"c0\"\n  },\n"
            "  \"hero.abpak\": {\n   \"dependencies\": [\n    \"common.abpak\",\n    \"ui/atlas.hd\"\n   ],\n"
            "   \"hash\": \"h1\"\n  },\n"
            "  \"ui/atlas.hd\": {\n   \"dependencies\": [],\n   \"hash\": \"a2\",\n   \"variant\": \"hd\"\n  }\n"
            " }\n}");
  auto read = ReadManifest(text);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), bundles.size());
  for (auto& [file, e] : bundles) {
    // Checked first because at() throws for a missing key, which would hide the name of the file
    // concerned.
    ASSERT_TRUE(read->count(file)) << file;
    EXPECT_EQ(read->at(file).hash, e.hash);
    EXPECT_EQ(read->at(file).dependencies, e.dependencies);
    EXPECT_EQ(read->at(file).variant, e.variant);
  }
}

}  // namespace
