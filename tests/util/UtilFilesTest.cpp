/*
 * Checks how Util reads text files: which encoding it picks, how it repairs broken text, and which
 * paths it refuses. Encoding cases write the same four characters under different byte order marks
 * and expect one UTF-8 result, while repair cases call DecodeText directly without a file.
 * Refusals are compared by exact message, since the script functions share the same file checks
 * but put their own prefix in front.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UtilTestFiles.h"
#include "engine/base/RegularFile.h"
#include "util/Util.h"

namespace GameHost {
namespace {

using namespace std::string_literals;

TEST(UtilFileText, ByteOrderMarksSelectTheEncoding) {
  struct Case {
    const char* name;
    // The table uses string literals with the s suffix because UTF-16 and UTF-32 bytes contain
    // nulls, which would cut a plain literal short.
    std::string bytes;
  };
  // "Aé中😀" in each encoding.
  const Case cases[] = {
      {"plain utf-8", "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"s},
      {"utf-8 bom", "\xEF\xBB\xBF" "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"s},
      {"utf-16 le", "\xFF\xFE" "A\0\xE9\0\x2D\x4E\x3D\xD8\x00\xDE"s},
      {"utf-16 be", "\xFE\xFF" "\0A\0\xE9\x4E\x2D\xD8\x3D\xDE\x00"s},
      {"utf-32 le", "\xFF\xFE\0\0" "A\0\0\0\xE9\0\0\0\x2D\x4E\0\0\x00\xF6\x01\0"s},
      {"utf-32 be", "\0\0\xFE\xFF" "\0\0\0A\0\0\0\xE9\0\0\x4E\x2D\0\x01\xF6\x00"s},
  };
  testing::ScratchDir dir;
  // The UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 one, so the longer mark has
  // to win. The emoji, U+1F600, needs the surrogate pair D83D DE00 in UTF-16.
  for (const Case& c : cases)
    EXPECT_EQ(Util::GetFileText(dir.Write("f.txt", c.bytes)), "Aé中😀") << c.name;
}

TEST(UtilFileText, MalformedTextBecomesReplacementCharacters) {
  EXPECT_EQ(Util::DecodeText("a\xFF" "b"), "a\uFFFDb");
  EXPECT_EQ(Util::DecodeText("\xC0\xAF"), "\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(Util::DecodeText("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  // D800 needs a low surrogate after it; the A that follows is not consumed with it and survives.
  EXPECT_EQ(Util::DecodeText("\xFF\xFE" "\x00\xD8" "A\0"s), "\uFFFDA");  // unpaired surrogate
  // The first two bytes make A, and the single byte left over becomes one replacement.
  EXPECT_EQ(Util::DecodeText("\xFE\xFF" "\0A\0"s), "A\uFFFD");  // odd trailing byte
  EXPECT_EQ(Util::DecodeText(""), "");
  // A mark with nothing after it is an empty text, not an error.
  EXPECT_EQ(Util::DecodeText("\xEF\xBB\xBF"), "");
}

TEST(UtilFileText, MissingFileThrows) {
  testing::ScratchDir dir;
  try {
    Util::GetFileText((dir.path() / "nope.txt").string());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("No such file or directory"));
  }
  // A directory is refused as well, not read as empty text.
  EXPECT_THROW(Util::GetFileText(dir.path().string()), std::runtime_error);
}

// A device never ends and a FIFO blocks until a writer comes: both are refused at
// once, naming the file, by every script function that reads a file by path.
TEST(UtilFileText, DevicesAndFifosAreRefusedByTheFileFunctions) {
  testing::ScratchDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
  // The test stops here if the FIFO cannot be made, since its cases would then fail with an
  // unrelated missing-file error.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    // A common signature lets both readers share one table; GetFileText and md5file differ only in
    // how their message begins.
    std::function<std::string(const std::string&)> read;
    std::string path, error;
  };
  auto text = [](const std::string& p) { return Util::GetFileText(p); };
  auto md5 = [](const std::string& p) { return Util::md5file(p); };
  const Case cases[] = {
      {text, "/dev/zero", "GetFileText: '/dev/zero' is a device, not a regular file"},
      {text, fifo, "GetFileText: '" + fifo + "' is a FIFO, not a regular file"},
      {md5, "/dev/zero", "md5file() fail, error:'/dev/zero' is a device, not a regular file"},
      {md5, fifo, "md5file() fail, error:'" + fifo + "' is a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    try {
      c.read(c.path);
      // This records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

TEST(UtilFileText, AFileBeyondTheBoundIsRefusedUnread) {
  testing::ScratchDir dir;
  const std::string big = dir.Write("big.txt", "");
  // Growing the file by truncate stores no data, so a file one byte over the limit costs almost no
  // disk space. The limit in the message, 268435456, is 256 * 1024 * 1024.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(engine::kMaxFileBytes) + 1), 0);  // sparse
  try {
    Util::GetFileText(big);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "GetFileText: '" + big + "' is larger than 268435456 bytes");
  }
}

}  // namespace
}  // namespace GameHost
