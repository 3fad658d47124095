/*
 * Checks the tagged encoding of mixed values in both directions. Encode hands a Lua value straight
 * to Mixed::SaveValue and shows the bare bytes. Decode sends hand-written bytes through
 * LuaPacket.ParsePacket as message 1, whose int8 behind the value shows whether exactly the
 * value's bytes were consumed. Its failures come back as text with Eval's "error: " prefix.
 */
#include "packet/Mixed.h"

#include "Hex.h"
#include "LuaPacketFixture.h"

using namespace GameHost;

namespace {

class MixedTest : public LuaPacketFixture {
 protected:
  void SetUp() override {
    LuaPacketFixture::SetUp();
    PacketHelper::PktAddInterface(1, "void m(mixed v, int8 after)");
  }
  // Encodes the value of the Lua expression.
  std::string Encode(const std::string& expr) {
    PacketWriter w;
    EXPECT_EQ(luaL_dostring(L, ("return " + expr).c_str()), 0);
    Mixed::SaveValue(w, L, -1);
    lua_pop(L, 1);
    return Hex(w.Written());
  }
  // Decodes a value (followed by one int8) through ParsePacket and shows it with `show`.
  std::string Decode(const std::string& hex, const std::string& show = "tostring(v)") {
    // The message number in front and the 07 behind count in error positions: "31 05 61" makes a
    // 6-byte packet whose text starts at position 4.
    return Eval("local t = LuaPacket.ParsePacket(unhex('00 01 " + hex + " 07')) local v = t.v " +
                "assert(t.after == 7, 'after') return " + show);
  }
};

}  // namespace

// The first byte holds the kind in its high half and the number of length bytes in its low half:
// 31 03 is a string with one length byte, 30 an empty one with none, 32 00 C8 one of 200 bytes.
// Integers take eight bytes whatever their size, and 2.5 goes out as 2.
TEST_F(MixedTest, EncodesNilStringsBooleansAndIntegers) {
  EXPECT_EQ(Encode("nil"), "00");
  EXPECT_EQ(Encode("true"), "11 01 01");
  EXPECT_EQ(Encode("false"), "11 01 00");
  EXPECT_EQ(Encode("'abc'"), "31 03 61 62 63");
  EXPECT_EQ(Encode("''"), "30");
  EXPECT_EQ(Encode("5"), "71 08 00 00 00 00 00 00 00 05");
  EXPECT_EQ(Encode("2.5"), "71 08 00 00 00 00 00 00 00 02");
  EXPECT_EQ(Encode("-1"), "71 08 FF FF FF FF FF FF FF FF");
  EXPECT_EQ(Encode("-9223372036854775807LL"), "71 08 80 00 00 00 00 00 00 01");
  EXPECT_EQ(Encode("string.rep('x', 200)").substr(0, 8), "32 00 C8");
}

// 128 already takes two bytes, because a single signed byte ends at 127.
TEST_F(MixedTest, CompactLengthSizeIsTheSignedWidth) {
  const std::pair<uint32_t, int> cases[] = {{0, 0},     {1, 1},       {127, 1},     {128, 2},         {32767, 2},
                                            {32768, 3}, {8388607, 3}, {8388608, 4}, {0xFFFFFFFFu, 4}};
  for (auto [length, size] : cases) EXPECT_EQ(Mixed::CompactLengthSize(length), size) << length;
}

TEST_F(MixedTest, DecodesEveryKind) {
  struct Case {
    const char* hex;
    const char* show;
    const char* result;
  };
  // Kind 2 counts millionths, low byte first: 40 42 0F is 0x0F4240 = 1000000, hence 1. Four FF
  // bytes of kind 7 stay positive, while eight give -1.
  const Case cases[] = {
      {"00", "tostring(v)", "nil"},
      {"11 01 01", "tostring(v)", "true"},
      {"11 01 00", "tostring(v)", "false"},
      {"71 02 01 01", "v", "257"},
      {"70", "v", "0"},
      {"71 08 FF FF FF FF FF FF FF FF", "v", "-1"},
      {"71 04 FF FF FF FF", "v", "4294967295"},
      {"21 03 40 42 0F", "v", "1"},
      {"21 08 FF FF FF FF FF FF FF FF", "string.format('%.6f', v)", "-0.000001"},
      {"31 03 61 62 63", "v", "abc"},
      {"31 01 FF", "v", "\xEF\xBF\xBD"},
      {"50", "type(v) .. tostring(next(v))", "tablenil"},
      {"62 00 02 00 31 01 78", "#v .. tostring(v[1]) .. v[2]", "2nilx"},
      {"51 02 31 01 6B 71 01 09 71 01 02 11 01 01", "v.k .. tostring(v[2])", "9true"},
      {"61 01 61 01 61 01 00", "type(v[1][1]) .. tostring(v[1][1][1])", "tablenil"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.hex, c.show), c.result) << c.hex;
}

TEST_F(MixedTest, UndecodableOrBrokenValuesFailThePacket) {
  struct Case {
    const char* hex;
    const char* message;
  };
  // Counts are compared with the bytes left before entries are read. A mapping entry needs at
  // least two bytes, one for the key and one for the value, so two entries do not fit in the last
  // two.
  const Case cases[] = {
      {"40", "unkown mixed type.\n"},
      {"81 00", "unkown mixed type.\n"},
      {"F0", "unkown mixed type.\n"},
      {"12 00 02 01 01", "Bad mixed bool length (2).\n"},
      {"10", "Bad mixed bool length (0).\n"},
      {"51 01 00 71 01 01", "mixed mapping key is nil.\n"},
      {"31 05 61", "Packet too short: 5 more bytes wanted at position 4 of a 6-byte packet."},
      {"64 7F FF FF FF 00", "Packet too short: a mixed array of 2147483647 entries needs more than the 2 bytes left."},
      {"52 00 02 00", "Packet too short: a mixed mapping of 2 entries needs more than the 2 bytes left."},
      {"6F FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
       "Packet too short: a mixed array of 18446744073709551615 entries needs more than the 1 bytes left."},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.hex), "error: " + std::string(c.message)) << c.hex;
}

TEST_F(MixedTest, DeepNestingFailsInsteadOfExhaustingTheStack) {
  std::string nested;
  // Each round opens an array of one entry, so the loop reaches exactly the deepest nesting that
  // still parses.
  for (int i = 0; i < Mixed::kMaxDepth; ++i) nested += "61 01 ";
  EXPECT_EQ(Decode(nested + "00", "type(v)"), "table");
  EXPECT_EQ(Decode(nested + "61 01 00"), "error: mixed value nested too deeply.\n");
}

TEST_F(MixedTest, RestoreValuePushesExactlyOneValue) {
  auto bytes = Bytes("62 00 02 00 31 01 78 11 01 01");
  PacketReader r;
  r.InitBuffer(bytes, 0, static_cast<int32_t>(bytes.size()));
  int top = lua_gettop(L);
  Mixed::RestoreValue(L, r);
  EXPECT_EQ(lua_gettop(L), top + 1);
  EXPECT_TRUE(lua_istable(L, -1));
  // The second call reads on where the first one stopped in the same buffer.
  Mixed::RestoreValue(L, r);
  EXPECT_EQ(lua_gettop(L), top + 2);
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_settop(L, top);
}

TEST_F(MixedTest, SaveHelpersWriteTheirKinds) {
  PacketWriter w;
  Mixed::SaveNil(w);
  Mixed::SaveBool(w, true);
  Mixed::SaveInt(w, 0x0102);
  Mixed::SaveString(w, "hi");
  EXPECT_EQ(Hex(w.Written()), "00 11 01 01 71 08 00 00 00 00 00 00 01 02 31 02 68 69");
}
