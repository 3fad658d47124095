// The host's one digest module: MD5 and SHA-256 of bytes, of pieces and of files.
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/base/Digest.h"
#include "engine/base/RegularFile.h"

namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;

// One input with the lower-case hex digests expected for it.
struct Known {
  std::string bytes, md5, sha256;
};

// The tests pick the empty input as entry 0 and "abc" as entry 1, so keep that order. The last
// input needs its s suffix: as a plain literal it would end at the zero byte and become "a".
const Known kKnown[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"a\0b"s, "70350f6027bce3713f6b76473084309b", "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
};

// Replaces a file of the same name, and has it closed by the time the path is returned, so callers
// can read it at once.
std::string Write(const enginetest::TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(Digest, OneShotPiecesAndFilesAgreeOnKnownDigests) {
  enginetest::TempDir dir;
  for (const Known& k : kKnown) {
    const std::string sha = engine::Sha256Hex(k.bytes);
    EXPECT_EQ(engine::Md5Hex(k.bytes), k.md5);
    EXPECT_EQ(sha, k.sha256);
    // Every split into two pieces gives the same digests as the whole.
    for (size_t cut = 0; cut <= k.bytes.size(); ++cut) {
      // For "abc" the cuts 0 to 3 include an empty first piece and an empty last piece, which must
      // change nothing.
      engine::ContentDigester pieces(true);
      pieces.Update(std::string_view(k.bytes).substr(0, cut));
      pieces.Update(std::string_view(k.bytes).substr(cut));
      const engine::ContentDigests d = pieces.Finish();
      EXPECT_EQ(d.md5, k.md5);
      EXPECT_EQ(d.sha256, sha);
      EXPECT_EQ(d.size, k.bytes.size());
    }
    const engine::ContentDigests file = engine::DigestFile(Write(dir, "f.bin", k.bytes), true);
    EXPECT_EQ(file.md5, k.md5);
    EXPECT_EQ(file.sha256, sha);
    EXPECT_EQ(engine::DigestFile(dir / "f.bin", false).sha256, "");  // only when asked for
  }
}

TEST(Digest, FinishAndRestartStartOver) {
  engine::Digest md5(engine::DigestKind::Md5);
  md5.Update("abc");
  EXPECT_EQ(md5.FinishHex(), kKnown[1].md5);
  // Nothing is called in between: FinishHex itself has to leave the digest ready for new input, or
  // the first "abc" would still count in the second result.
  md5.Update("abc");
  EXPECT_EQ(md5.FinishHex(), kKnown[1].md5);
  engine::ContentDigester both(true);
  both.Update("partial body of an earlier attempt");
  // Drops the bytes taken so far and their count, without a Finish: the size below is 3, not 37.
  both.Restart();
  both.Update("abc");
  const engine::ContentDigests d = both.Finish();
  EXPECT_EQ(d.md5, kKnown[1].md5);
  EXPECT_EQ(d.sha256, kKnown[1].sha256);
  EXPECT_EQ(d.size, 3u);
}

TEST(Digest, HexDigestsMatchInAnyCaseWithWhiteSpaceAround) {
  const std::string abc = kKnown[1].sha256;
  EXPECT_TRUE(engine::Sha256Matches("abc", abc));
  std::string upper = abc;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_TRUE(engine::Sha256Matches("abc", " " + upper + "\n"));
  EXPECT_FALSE(engine::Sha256Matches("abd", abc));
  // An empty expected digest matches nothing, so a digest that was left out cannot pass as a
  // match.
  EXPECT_FALSE(engine::Sha256Matches("abc", ""));
  // The same digest without its first digit: 63 digits must not match 64.
  EXPECT_FALSE(engine::SameHexDigest(abc, abc.substr(1)));

  enginetest::TempDir dir;
  const std::string file = Write(dir, "abc.bin", "abc");
  EXPECT_TRUE(engine::FileSha256Matches(file, abc));
  std::filesystem::remove(file);
  // For a file that is gone the comparison just answers false, while DigestFile throws.
  EXPECT_FALSE(engine::FileSha256Matches(file, abc));
  EXPECT_THROW(engine::DigestFile(file, false), std::runtime_error);
}

// A FIFO put where a content file belongs is refused at once: opening it for reading
// would otherwise wait for a writer that never comes, and the scan with it.
TEST(Digest, FileDigestRefusesAFifoWithoutWaiting) {
  enginetest::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  try {
    engine::DigestFile(dir / "fifo", true);
    FAIL() << "a FIFO was digested";
  } catch (const engine::FileReadError& e) {
    EXPECT_THAT(e.what(), HasSubstr("not a regular file"));
  }
  // This is the digest of empty input, so the check would also catch a FIFO being read as an empty
  // file.
  EXPECT_FALSE(engine::FileSha256Matches(dir / "fifo", kKnown[0].sha256));
}

TEST(Digest, FileDigestStopsWhenCancelledOrOverItsLimit) {
  enginetest::TempDir dir;
  const std::string file = Write(dir, "ten.bin", "0123456789");
  // Set before the call, so the outcome does not depend on timing.
  std::atomic<bool> cancel{true};
  try {
    engine::DigestFile(file, false, SIZE_MAX, &cancel);
    FAIL() << "a cancelled digest finished";
  } catch (const engine::FileReadError& e) {
    EXPECT_THAT(e.what(), HasSubstr("cancelled"));
  }
  // The limit is inclusive: ten bytes are too many for 9 and just fit 10.
  EXPECT_THROW(engine::DigestFile(file, false, 9), engine::FileReadError);
  EXPECT_EQ(engine::DigestFile(file, false, 10).size, 10u);
}

}  // namespace
