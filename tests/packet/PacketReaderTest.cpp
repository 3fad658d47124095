/*
 * Checks how PacketReader decodes arrays that Bytes builds from hex text: fixed-width numbers in
 * big-endian order, strings and buffers behind a length prefix, and the end-of-array and argument
 * checks. InitBuffer comes first, then the reads run in sequence, each starting where the one
 * before it stopped. Bad input surfaces as PacketError, and a failed read must leave the position
 * usable for the next one.
 */
#include "packet/PacketReader.h"

#include <gtest/gtest.h>

#include "Hex.h"

using namespace GameHost;

namespace {

// Turns both outcomes of InitBuffer into a string, the error message or "no error", so one
// comparison covers either.
std::string InitFailure(std::optional<std::span<const uint8_t>> bs, int32_t offset, int32_t len) {
  PacketReader r;
  try {
    r.InitBuffer(bs, offset, len);
  } catch (const PacketError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST(PacketReaderTest, ReadsEachKindBigEndian) {
  auto bytes = Bytes(
      "FF  80  FF FE  FF FE  FF FF FF FE  FF FF FF FE  FF FF FF FF FF FF FF FE  FF FF FF FF FF FF FF FE"
      " 02  3F 80 00 00  C0 00 00 00 00 00 00 00");
  PacketReader r;
  r.InitBuffer(bytes, 0, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(r.ReadInt8(), -1);
  EXPECT_EQ(r.ReadUint8(), 0x80);
  EXPECT_EQ(r.ReadInt16(), -2);
  EXPECT_EQ(r.ReadUint16(), 0xFFFE);
  EXPECT_EQ(r.ReadInt32(), -2);
  EXPECT_EQ(r.ReadUint32(), 0xFFFFFFFEu);
  EXPECT_EQ(r.ReadInt64(), -2);
  EXPECT_EQ(r.ReadUint64(), 0xFFFFFFFFFFFFFFFEull);
  EXPECT_TRUE(r.ReadBool());
  EXPECT_EQ(r.ReadFloat(), 1.0f);
  EXPECT_EQ(r.ReadDouble(), -2.0);
  EXPECT_EQ(r.Remaining(), 0u);
}

TEST(PacketReaderTest, StringsAndBuffers) {
  // A zero length means an empty string to ReadString but no value at all to ReadBuffer and
  // ReadBuffer4.
  auto bytes = Bytes("00  02 61 62  00 03 E4 B8 AD  00 00 00 01 7A  00  01 09  00 02 01 02  00 00 00 00  41 42");
  PacketReader r;
  r.InitBuffer(bytes, 0, 0);
  EXPECT_EQ(r.ReadString(), "");
  EXPECT_EQ(r.ReadString(), "ab");
  EXPECT_EQ(r.ReadString2(), "\xE4\xB8\xAD");
  EXPECT_EQ(r.ReadString4(), "z");
  EXPECT_FALSE(r.ReadBuffer().has_value());
  EXPECT_EQ(Hex(*r.ReadBuffer()), "09");
  EXPECT_EQ(Hex(*r.ReadBuffer2()), "01 02");
  EXPECT_FALSE(r.ReadBuffer4().has_value());
  EXPECT_EQ(r.ReadStringByLength(2), "AB");
}

TEST(PacketReaderTest, InvalidUtf8BecomesReplacementAndStillAdvances) {
  auto bytes = Bytes("03 61 FF 62 01");
  PacketReader r;
  r.InitBuffer(bytes, 0, 5);
  // The prefix counts raw bytes, so 1 + 3 puts the position at 4 although the decoded text is five
  // bytes long.
  EXPECT_EQ(r.ReadString(), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(r.Seek(), 4);
  EXPECT_EQ(r.ReadUint8(), 1);
}

TEST(PacketReaderTest, UintByLengthIsLeastSignificantFirst) {
  struct Case {
    const char* hex;
    uint64_t value;
  };
  // 01 02 gives 1 + 2 * 256 = 513, where a big-endian read would give 258.
  const Case cases[] = {
      {"", 0},
      {"01 02", 513},
      {"01 00 00 00 00 00 00 80", 0x8000000000000001ull},
      // Byte 8 lands on bits 0..7 again.
      {"01 00 00 00 00 00 00 00 F0", 0xF1},
  };
  for (const auto& c : cases) {
    auto bytes = Bytes(c.hex);
    PacketReader r;
    r.InitBuffer(bytes, 0, 0);
    EXPECT_EQ(r.ReadUintByLength(bytes.size()), c.value) << c.hex;
  }
}

TEST(PacketReaderTest, ReadingPastTheEndFailsAndKeepsThePosition) {
  auto bytes = Bytes("00 05 61 62");
  PacketReader r;
  r.InitBuffer(bytes, 0, 4);
  EXPECT_THROW(r.ReadString2(), PacketError);
  r.SetSeek(1);
  EXPECT_THROW(r.ReadInt32(), PacketError);
  EXPECT_EQ(r.Seek(), 1);
  EXPECT_THROW(r.ReadUintByLength(4), PacketError);
  // Position 1 plus UINT64_MAX wraps to 0, so a bounds check that adds the two would accept this
  // length.
  EXPECT_THROW(r.ReadBytes(UINT64_MAX), PacketError);
  EXPECT_EQ(r.ReadUint8(), 5);
  EXPECT_THROW(r.SetSeek(5), PacketError);
}

TEST(PacketReaderTest, InitBufferChecksInOrderAndStartsAtOffset) {
  auto bytes = Bytes("01 02 03");
  // All three arguments are bad here, so the message shows which check runs first.
  EXPECT_EQ(InitFailure(std::nullopt, -1, -1), "输入流不能为空。");
  EXPECT_EQ(InitFailure(bytes, -1, 0), "offset && len 不能为负。");
  EXPECT_EQ(InitFailure(bytes, 0, -1), "offset && len 不能为负。");
  EXPECT_EQ(InitFailure(bytes, 2, 2), "允许访问的下标可能会超出buffer数组。");
  // An offset equal to the size is accepted as long as len is 0.
  EXPECT_EQ(InitFailure(bytes, 3, 0), "no error");

  PacketReader r;
  r.InitBuffer(bytes, 1, 1);
  EXPECT_EQ(r.Offset(), 1);
  // Reads are bounded by the array, not by offset + len.
  EXPECT_EQ(r.ReadUint16(), 0x0203);
  EXPECT_EQ(r.GetArray().data(), bytes.data());
}
