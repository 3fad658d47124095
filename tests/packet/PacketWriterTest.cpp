/*
 * Checks the bytes PacketWriter produces, compared as hex text, and the position and length it
 * keeps. Fixed-width numbers go out big-endian, varints low bits first, and strings and buffers
 * follow a length prefix. Seek is where the next write lands and Length is how far the written
 * data reaches, so they differ once the position is moved back. A write refused for its range, its
 * length or lack of room must change neither, and later tests rely on that to keep using the same
 * writer.
 */
#include "packet/PacketWriter.h"

#include <functional>

#include <gtest/gtest.h>

#include "Hex.h"

using namespace GameHost;

namespace {

// Runs write on a new writer and returns the result as hex. A PacketError passes through, which
// lets the slice test wrap this call in EXPECT_THROW.
std::string Written(const std::function<void(PacketWriter&)>& write) {
  PacketWriter w;
  write(w);
  return Hex(w.Written());
}

// Counterpart of Written for refused writes: returns the message and drops the output.
std::string Failure(const std::function<void(PacketWriter&)>& write) {
  PacketWriter w;
  try {
    write(w);
  } catch (const PacketError& e) {
    return e.what();
  }
  return "no error";
}

std::vector<uint8_t> Filled(size_t n) { return std::vector<uint8_t>(n, 0xAB); }

}  // namespace

TEST(PacketWriterTest, EncodesEachOperationBigEndian) {
  struct Case {
    const char* name;
    std::function<void(PacketWriter&)> write;
    const char* hex;
  };
  // The lambdas below capture this by reference, so it has to outlive the table.
  std::vector<uint8_t> three{1, 2, 3};
  // Varints carry seven bits per byte, with the top bit set on every byte but the last: 300 is 2 *
  // 128 + 44, so 44 with the top bit gives AC, and 02 follows. A negative int32 is encoded from
  // its 32-bit pattern, so -1 takes five bytes, not the ten of an int64.
  const Case cases[] = {
      {"int8 -128", [](auto& w) { w.WriteInt8(-128); }, "80"},
      {"int8 127", [](auto& w) { w.WriteInt8(127); }, "7F"},
      {"uint8 255", [](auto& w) { w.WriteUint8(255); }, "FF"},
      {"int16 -1", [](auto& w) { w.WriteInt16(-1); }, "FF FF"},
      {"uint16 65535", [](auto& w) { w.WriteUint16(65535); }, "FF FF"},
      {"uint16 258", [](auto& w) { w.WriteUint16(258); }, "01 02"},
      {"int32 -2", [](auto& w) { w.WriteInt32(-2); }, "FF FF FF FE"},
      {"uint32", [](auto& w) { w.WriteUint32(0x01020304); }, "01 02 03 04"},
      {"int64 -1", [](auto& w) { w.WriteInt64(-1); }, "FF FF FF FF FF FF FF FF"},
      {"uint64", [](auto& w) { w.WriteUint64(0x0102030405060708ull); }, "01 02 03 04 05 06 07 08"},
      {"bool", [](auto& w) { w.WriteBool(true); w.WriteBool(false); }, "01 00"},
      {"float 1.0", [](auto& w) { w.WriteFloat(1.0f); }, "3F 80 00 00"},
      {"double -2.0", [](auto& w) { w.WriteDouble(-2.0); }, "C0 00 00 00 00 00 00 00"},
      {"missing buffer", [](auto& w) { w.WriteBuffer(std::nullopt); }, "00"},
      {"buffer", [&](auto& w) { w.WriteBuffer(three); }, "03 01 02 03"},
      {"missing buffer2", [](auto& w) { w.WriteBuffer2(std::nullopt); }, "00 00"},
      {"buffer2", [&](auto& w) { w.WriteBuffer2(three); }, "00 03 01 02 03"},
      {"buffer2 slice", [&](auto& w) { w.WriteBuffer2(three, 1, 2); }, "00 02 02 03"},
      {"missing buffer4", [](auto& w) { w.WriteBuffer4(std::nullopt); }, "00 00 00 00"},
      {"buffer4", [&](auto& w) { w.WriteBuffer4(three); }, "00 00 00 03 01 02 03"},
      {"missing string", [](auto& w) { w.WriteString(std::nullopt); }, "00"},
      {"empty string", [](auto& w) { w.WriteString(""); }, "00"},
      {"string", [](auto& w) { w.WriteString("ab"); }, "02 61 62"},
      {"string2", [](auto& w) { w.WriteString2("\xE4\xB8\xAD"); }, "00 03 E4 B8 AD"},
      {"string4", [](auto& w) { w.WriteString4("a"); }, "00 00 00 01 61"},
      {"raw", [&](auto& w) { w.Write(three, 1, 2); }, "02 03"},
      {"varint 300", [](auto& w) { w.WriteVarLenUint32(300); }, "AC 02"},
      {"varint 0", [](auto& w) { w.WriteVarLenUint32(0); }, "00"},
      {"varint u32 max", [](auto& w) { w.WriteVarLenUint32(UINT32_MAX); }, "FF FF FF FF 0F"},
      {"varint int32 -1", [](auto& w) { w.WriteVarLenInt32(-1); }, "FF FF FF FF 0F"},
      {"varint int64 -1", [](auto& w) { w.WriteVarLenInt64(-1); }, "FF FF FF FF FF FF FF FF FF 01"},
      {"varint u64 2^63", [](auto& w) { w.WriteVarLenUint64(1ull << 63); }, "80 80 80 80 80 80 80 80 80 01"},
      {"varlen missing buffer", [](auto& w) { w.WriteVarLenBuffer(std::nullopt); }, "00 00"},
      {"varlen empty buffer", [](auto& w) { w.WriteVarLenBuffer(std::span<const uint8_t>()); }, "00 01"},
      {"varlen buffer", [&](auto& w) { w.WriteVarLenBuffer(three); }, "03 01 02 03"},
      {"varlen missing string", [](auto& w) { w.WriteVarLenString(std::nullopt); }, "00 00"},
      {"varlen empty string", [](auto& w) { w.WriteVarLenString(""); }, "00 01"},
  };
  // With a one-byte prefix, missing and empty strings both become 00. The varlen forms keep them
  // apart with a second byte after the zero length: 00 00 for missing, 00 01 for empty.
  for (const auto& c : cases) EXPECT_EQ(Written(c.write), c.hex) << c.name;
}

TEST(PacketWriterTest, RangeAndLengthChecksGiveTheirMessagesAndWriteNothing) {
  struct Case {
    std::function<void(PacketWriter&)> write;
    const char* message;
  };
  // The number writers take a wider type than they store, so 128 reaches the WriteInt8 check
  // instead of being cut down to a valid value. In the last case the slice of 65536 lies inside
  // the 70000 bytes, so the length limit refuses it, not the array bounds.
  const Case cases[] = {
      {[](auto& w) { w.WriteInt8(128); }, "Int8的有限范围为[-128,127]。"},
      {[](auto& w) { w.WriteInt8(-129); }, "Int8的有限范围为[-128,127]。"},
      {[](auto& w) { w.WriteUint8(-1); }, "Uint8的有限范围为[0,255]。"},
      {[](auto& w) { w.WriteUint8(256); }, "Uint8的有限范围为[0,255]。"},
      {[](auto& w) { w.WriteInt16(32768); }, "int16的有限范围为[-32768,32767]。"},
      {[](auto& w) { w.WriteUint16(65536); }, "Uint16的有限范围为[0,65535]。"},
      {[](auto& w) { w.WriteBuffer(Filled(256)); }, "发送字符串失败（字符串长度超过255个字节）。"},
      {[](auto& w) { w.WriteString(std::string(256, 'x')); }, "发送字符串失败（字符串长度超过255个字节）。"},
      {[](auto& w) { w.WriteBuffer2(Filled(65536)); }, "发送字符串失败（字符串长度超过65535个字节）。"},
      {[](auto& w) { w.WriteBuffer2(Filled(70000), 0, 65536); }, "发送字符串失败（字符串长度超过65535个字节）。"},
  };
  for (const auto& c : cases) {
    PacketWriter w;
    // One byte up front puts position and length at 1, so a failing write that advanced or reset
    // either one would show.
    w.WriteUint8(7);
    try {
      c.write(w);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const PacketError& e) {
      // Two const char pointers would be compared by address, so one side becomes a string.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(w.Seek(), 1);
    EXPECT_EQ(w.Length(), 1);
  }
  // 255 is the longest length a one-byte prefix can hold. Prefix and data make 256 bytes, each two
  // hex digits with a space between neighbours, hence 256 * 3 - 1 characters.
  EXPECT_EQ(Written([](auto& w) { w.WriteBuffer(Filled(255)); }).size(), 256u * 3 - 1);
}

TEST(PacketWriterTest, BufferHoldsExactly65536Bytes) {
  PacketWriter w;
  // The four-byte prefix and 65532 bytes of data fill the buffer exactly; one more byte of data
  // would need 65537.
  w.WriteBuffer4(Filled(65532));
  EXPECT_EQ(w.Length(), 65536);
  EXPECT_NE(Failure([](auto& w) { w.WriteBuffer4(Filled(65533)); }), "no error");
  EXPECT_THROW(w.WriteUint8(0), PacketError);
  EXPECT_EQ(w.Length(), 65536);

  // A multi-byte write that does not fit stores nothing.
  PacketWriter v;
  // Two bytes are left, half of an int32. Moving the position does not raise Length, which stays 0
  // until a write succeeds.
  v.SetSeek(65534);
  EXPECT_THROW(v.WriteInt32(-1), PacketError);
  EXPECT_EQ(v.Length(), 0);
  // -1 would store FF here first, so a zero shows that room is checked before any byte goes in.
  EXPECT_EQ(v.GetArray()[65534], 0);
}

TEST(PacketWriterTest, AWriteThatDoesNotFitLeavesTheWriterAsItWas) {
  std::vector<uint8_t> three{1, 2, 3};
  const std::function<void(PacketWriter&)> writes[] = {
      [](auto& w) { w.WriteInt32(1); },
      [](auto& w) { w.WriteString("abc"); },
      [&](auto& w) { w.WriteBuffer4(three); },
      [&](auto& w) { w.Write(three, 0, 3); },
      [](auto& w) { w.WriteVarLenUint64(UINT64_MAX); },
      // The varint length fits, the bytes after it do not.
      [&](auto& w) { w.WriteVarLenBuffer(three); },
  };
  for (size_t i = 0; i < std::size(writes); ++i) {
    // One of the three bytes is used before the tested write, leaving two. The writes need at
    // least three: the raw slice takes three, WriteInt32 four, the varint ten.
    uint8_t storage[3] = {};
    // The braces matter: with parentheses this line would declare a function taking a span
    // parameter named storage.
    PacketWriter w{std::span<uint8_t>(storage)};
    w.WriteUint8(9);
    EXPECT_THROW(writes[i](w), PacketError) << i;
    EXPECT_EQ(w.Seek(), 1) << i;
    EXPECT_EQ(w.Length(), 1) << i;
  }
}

TEST(PacketWriterTest, SeekOverwritesWithoutShrinkingLength) {
  PacketWriter w;
  w.WriteInt32(0x01020304);
  // Position 1 holds 02, which becomes FF. The position moves on to 2, but Length stays 4 because
  // the write ends inside data already there.
  w.SetSeek(1);
  w.WriteUint8(0xFF);
  EXPECT_EQ(w.Seek(), 2);
  EXPECT_EQ(w.Length(), 4);
  EXPECT_EQ(Hex(w.Written()), "01 FF 03 04");
  EXPECT_THROW(w.SetSeek(-1), PacketError);
  EXPECT_THROW(w.SetSeek(65537), PacketError);
}

TEST(PacketWriterTest, ToArrayCopiesAndEmpties) {
  PacketWriter w;
  // With nothing written there is no value, as opposed to an empty array, so the result must be
  // checked before use.
  EXPECT_FALSE(w.ToArray().has_value());
  w.WriteUint16(258);
  auto bytes = w.ToArray();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(Hex(*bytes), "01 02");
  EXPECT_EQ(w.Seek(), 0);
  EXPECT_EQ(w.Length(), 0);
  EXPECT_FALSE(w.ToArray().has_value());
  // GetArray spans the full capacity, not just the written part, and ToArray does not change that
  // size.
  EXPECT_EQ(w.GetArray().size(), 65536u);
}

TEST(PacketWriterTest, CallersBufferMustNotBeEmptyAndBoundsWrites) {
  try {
    PacketWriter w{std::span<uint8_t>()};
    FAIL();
  } catch (const PacketError& e) {
    EXPECT_STREQ(e.what(), "buf 不能为 null。");
  }
  uint8_t storage[3] = {};
  PacketWriter w{std::span<uint8_t>(storage)};
  w.WriteUint16(0xABCD);
  // Two of the three bytes are used, so this write fails, and it must leave the last byte free for
  // the next one.
  EXPECT_THROW(w.WriteUint16(1), PacketError);
  w.WriteUint8(1);
  // Reading storage directly shows that the writer fills the caller's memory, which therefore has
  // to outlive it.
  EXPECT_EQ(Hex(std::span<const uint8_t>(storage)), "AB CD 01");
}

TEST(PacketWriterTest, SliceOutsideTheArrayFails) {
  std::vector<uint8_t> three{1, 2, 3};
  // The arguments after the array are start and length: 2 + 2 and 0 + 4 both reach 4, past the
  // three bytes. A start of -1 with length 1 ends at 0, so a check of the end alone would miss it.
  EXPECT_THROW(Written([&](auto& w) { w.Write(three, 2, 2); }), PacketError);
  EXPECT_THROW(Written([&](auto& w) { w.Write(three, -1, 1); }), PacketError);
  EXPECT_THROW(Written([&](auto& w) { w.WriteBuffer2(three, 0, 4); }), PacketError);
}
