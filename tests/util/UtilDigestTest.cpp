/*
 * Pins the MD5 and Base64 functions of Util to known values and to each other. File digests must
 * equal the digest of the same content held in memory, and failures must carry both a fixed prefix
 * and the system's reason. Two text conversions are fixed as well: CreateMD5Str turns bytes
 * outside ASCII into question marks, while Decode turns bytes that are not UTF-8 into the
 * replacement character.
 */
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UtilTestFiles.h"
#include "util/Util.h"

namespace GameHost {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(UtilDigest, Md5OfTexts) {
  EXPECT_EQ(Util::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Util::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Util::md5("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
  // The explicit length puts a null inside the text; the digest must cover all three bytes and not
  // stop after "a".
  EXPECT_EQ(Util::md5(std::string("a\0b", 3)), Util::HashToMD5Hex(std::string("a\0b", 3)));
  EXPECT_NE(Util::md5(std::string("a\0b", 3)), Util::md5("a"));
}

TEST(UtilDigest, Md5FileStreamsTheWholeFile) {
  testing::ScratchDir dir;
  // Larger than one read chunk, and not a multiple of it.
  std::string content(3 * 1024 * 1024 + 7, '\0');
  // The i / 977 term breaks the 256-byte repeat of i * 131, so skipped or swapped chunks would
  // change the digest.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + i / 977);
  EXPECT_EQ(Util::md5file(dir.Write("big.bin", content)), Util::md5(content));
  EXPECT_EQ(Util::md5file(dir.Write("empty", "")), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(UtilDigest, Md5FileFailuresCarryTheCause) {
  testing::ScratchDir dir;
  try {
    Util::md5file((dir.path() / "missing.txt").string());
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), StartsWith("md5file() fail, error:"));
    EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
  }
  // A directory opens but cannot be read.
  try {
    Util::md5file(dir.path().string());
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), StartsWith("md5file() fail, error:"));
    EXPECT_THAT(e.what(), HasSubstr("Is a directory"));
  }
}

TEST(UtilDigest, CreateMD5StrReadsTheDigestAsAscii) {
  // The digest starts 90 01 50 98: 90 and 98 are above 7F and become "?", while 01 and 50 stay as
  // they are. One "?" in the result is a genuine 3F byte.
  EXPECT_EQ(Util::CreateMD5Str("abc"), std::string("?\x01P?<?O????}(?\x7fr"));
  EXPECT_EQ(Util::CreateMD5Str("abc").size(), 16u);
  // Each non-ASCII character hashes as one "?".
  EXPECT_EQ(Util::CreateMD5Str("é x 中"), Util::CreateMD5Str("? x ?"));
  // A byte that is not valid UTF-8 also counts as one "?".
  EXPECT_EQ(Util::CreateMD5Str("\xFF"), Util::CreateMD5Str("?"));
}

TEST(UtilBase64, EncodeAndDecode) {
  struct Case {
    std::string plain;
    std::string encoded;
  };
  const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
                        {"中文", "5Lit5paH"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Util::Encode(c.plain), c.encoded);
    EXPECT_EQ(Util::Decode(c.encoded), c.plain);
  }
  // Spaces and line breaks are skipped wherever they stand.
  EXPECT_EQ(Util::Decode(" Zm9v\r\nYmFy\n"), "foobar");
  // Bytes that are not UTF-8 come back as the replacement character.
  EXPECT_EQ(Util::Decode("/w=="), "\xEF\xBF\xBD");
}

TEST(UtilBase64, DecodeRejectsWhatIsNotBase64) {
  // Covers a wrong length, a foreign character, padding alone, too much padding, data after
  // padding, and a control character.
  for (const char* bad : {"abc", "ab!=", "====", "a===", "Zm9v=Zm9", "Zg==Zg==", "Zm9v\x01"}) {
    try {
      Util::Decode(bad);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), StartsWith("Decode: the text is not Base64"));
    }
  }
}

}  // namespace
}  // namespace GameHost
