// LuaPacket.BuildPacket and LuaPacket.ParsePacket, driven from Lua.
#include "Hex.h"
#include "LuaPacketFixture.h"

using GameHost::PacketHelper;

namespace {

// Adds an ordinary message, one without members and one numbered 40000 to the empty registry.
// 40000 lies above the signed 16-bit range, so a number read as signed would not find its message.
// Tests that need other layouts register messages of their own.
class PacketCodecTest : public LuaPacketFixture {
 protected:
  void SetUp() override {
    LuaPacketFixture::SetUp();
    PacketHelper::PktAddInterface(1001, "void login(string account, uint32 zone, string token)");
    PacketHelper::PktAddInterface(2, "void empty()");
    PacketHelper::PktAddInterface(40000, "void high(int8 a)");
  }
  std::string Build(const std::string& args) { return Eval("return hex(LuaPacket.BuildPacket(" + args + "))"); }
};

}  // namespace

TEST_F(PacketCodecTest, BuildsTheLoginMessage) {
  // 03 E9 is 1001, high byte first. A string is one length byte and its text, and members follow
  // in declaration order without names or padding.
  EXPECT_EQ(Build("1001, {account = 'ab', zone = 7, token = 'x'}"), "03 E9 02 61 62 00 00 00 07 01 78");
  // Missing members take their defaults; only the low 16 bits of cmdNo count.
  EXPECT_EQ(Build("1001 + 65536 * 3, {}"), "03 E9 00 00 00 00 00 00");
  EXPECT_EQ(Build("-64535, {}"), "03 E9 00 00 00 00 00 00");
  EXPECT_EQ(Build("1001.9, {}"), "03 E9 00 00 00 00 00 00");
  EXPECT_EQ(Eval("return LuaPacket.BuildPacket(2, {}) == LuaPacket.BuildPacket(2, nil)"), "true");
  EXPECT_EQ(Build("2, {}"), "00 02");
}

TEST_F(PacketCodecTest, BuildResultIsALuaString) {
  // 2 bytes of number, 1 + 2 for account, 4 for zone and 1 for the missing token make 10, and byte
  // 2 is 0xE9 = 233.
  EXPECT_EQ(Eval("local b = LuaPacket.BuildPacket(1001, {account = 'ab'}); "
                 "return type(b) .. ' ' .. #b .. ' ' .. b:byte(2) .. ' ' .. b:sub(4, 5)"),
            "string 10 233 ab");
}

TEST_F(PacketCodecTest, ParsesAByteArray) {
  // The network facade hands received bodies over as byte arrays.
  auto body = Bytes("03 E9 02 61 62 00 00 00 07 01 78");
  binding::PushBytes(L, body);
  lua_setglobal(L, "received");
  EXPECT_EQ(Eval("assert(type(received) == 'userdata') local t = LuaPacket.ParsePacket(received) "
                 "return table.concat({t.MsgId, t.MsgStr, t.account, t.zone, t.token}, ',')"),
            "1001,LOGIN,ab,7,x");
}

TEST_F(PacketCodecTest, ParsesTheLoginMessageFromAStringOrABuildResult) {
  // The two FF bytes behind the last member are ignored: the definition decides where reading
  // ends, not the length of the string.
  EXPECT_EQ(Eval(R"(
    local t = LuaPacket.ParsePacket(unhex("03 E9 02 61 62 00 00 00 07 01 78 FF FF"))
    return table.concat({t.MsgId, t.MsgStr, t.account, t.zone, t.token}, ",")
  )"), "1001,LOGIN,ab,7,x");
  EXPECT_EQ(Eval(R"(
    local t = LuaPacket.ParsePacket(LuaPacket.BuildPacket(1001, {account = "中文", zone = 4294967295}))
    return t.account .. "," .. t.zone .. "," .. t.token
  )"), "中文,4294967295,");
  EXPECT_EQ(Eval("local t = LuaPacket.ParsePacket(unhex('00 02')); local n = 0 for _ in pairs(t) do n = n + 1 end "
                 "return n .. t.MsgStr"),
            "2EMPTY");
  EXPECT_EQ(Eval("return LuaPacket.ParsePacket(unhex('9C 40 FF')).a"), "-1");
}

TEST_F(PacketCodecTest, IntegerConversions) {
  PacketHelper::PktAddInterface(10, "void ints(int8 a, uint8 b, int16 c, uint16 d, int32 e, uint32 f)");
  struct Case {
    const char* table;
    const char* hex;
  };
  // Bytes follow the declaration from a to f, whatever the order in the table. In the third row b
  // is 1, c is FF FE for -2 and both e and f are 2. Booleans count as 1 and 0, and integer text
  // may carry spaces around it and a sign.
  const Case cases[] = {
      {"{}", "00 0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"{a = -128, b = 255, c = -1, d = 65535, e = -2147483648, f = 4294967295}",
       "00 0A 80 FF FF FF FF FF 80 00 00 00 FF FF FF FF"},
      // Halves round to the even neighbour.
      {"{e = 1.5, f = 2.5, a = -0.5, b = 0.5000001, c = -2.5}", "00 0A 00 01 FF FE 00 00 00 00 00 02 00 00 00 02"},
      {"{a = true, b = false, e = ' -12 ', f = '+4000000000'}", "00 0A 01 00 00 00 00 00 FF FF FF F4 EE 6B 28 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Build(std::string("10, ") + c.table), c.hex) << c.table;
}

TEST_F(PacketCodecTest, ConversionFailures) {
  PacketHelper::PktAddInterface(10, "void ints(int8 a, uint16 d, int32 e, uint32 f, int64 g)");
  struct Case {
    const char* table;
    const char* message;
  };
  // Text is never rounded, so '1.5' fails where the number 1.5 would be written as 2. The number
  // -0.6 rounds to -1, below the uint32 range, and the message quotes it as given. Integer text
  // too long for 64 bits is still reported as out of range and not as malformed. The int8 and
  // uint16 messages are fixed texts that do not name the member.
  const Case cases[] = {
      {"{a = 128}", "Int8的有限范围为[-128,127]。"},
      {"{d = -1}", "Uint16的有限范围为[0,65535]。"},
      {"{e = 2147483648}", "Bad value for member e (int32): 2147483648 is out of range."},
      {"{f = -0.6}", "Bad value for member f (uint32): -0.6 is out of range."},
      {"{f = '4294967296'}", "Bad value for member f (uint32): 4294967296 is out of range."},
      {"{e = '1.5'}", "Bad value for member e (int32): \"1.5\" is not an integer."},
      {"{e = ''}", "Bad value for member e (int32): \"\" is not an integer."},
      {"{e = {}}", "Bad value for member e (int32): a table value is not an integer."},
      {"{e = 0/0}", "Bad value for member e (int32): NaN is not an integer."},
      {"{g = 1/0}", "Bad value for member g (int64): Infinity is out of range."},
      {"{g = 2^63}", "Bad value for member g (int64): 9.22337203685478E+18 is out of range."},
      {"{g = '9223372036854775808'}", "Bad value for member g (int64): 9223372036854775808 is out of range."},
      {"{g = '-1234567890123456789012345678901234567890'}",
       "Bad value for member g (int64): -1234567890123456789012345678901234567890 is out of range."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Run(std::string("LuaPacket.BuildPacket(10, ") + c.table + ")"), c.message) << c.table;
}

TEST_F(PacketCodecTest, SixtyFourBitMembersKeepEveryBit) {
  PacketHelper::PktAddInterface(11, "void big(int64 a, uint64 b)");
  EXPECT_EQ(Build("11, {a = '-9223372036854775808', b = '18446744073709551615'}"),
            "00 0B 80 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF");
  // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold, so a detour
  // through a Lua number would lose its last bit.
  EXPECT_EQ(Build("11, {a = 9007199254740993LL, b = 0xFEDCBA9876543210ULL}"),
            "00 0B 00 20 00 00 00 00 00 01 FE DC BA 98 76 54 32 10");
  EXPECT_EQ(Build("11, {a = -2, b = 3}"), "00 0B FF FF FF FF FF FF FF FE 00 00 00 00 00 00 00 03");
  // Parsing gives int64_t cdata; a uint64 as its bit pattern, which builds back as the same bits.
  EXPECT_EQ(Eval(R"(
    local ffi = require("ffi")
    local t = LuaPacket.ParsePacket(unhex("00 0B 80 00 00 00 00 00 00 01 FF FF FF FF FF FF FF FE"))
    assert(ffi.istype("int64_t", t.a) and ffi.istype("int64_t", t.b))
    return tostring(t.a) .. " " .. tostring(t.b) .. " " .. hex(LuaPacket.BuildPacket(11, t))
  )"), "-9223372036854775807LL -2LL 00 0B 80 00 00 00 00 00 00 01 FF FF FF FF FF FF FF FE");
  // Unsigned cdata for an int64 is checked by value, so 2^63 fails. The round trip above goes the
  // other way: -2LL enters a uint64 as its bit pattern, while the plain number -1 below is
  // refused.
  EXPECT_EQ(Run("LuaPacket.BuildPacket(11, {a = 0x8000000000000000ULL})"),
            "Bad value for member a (int64): 9223372036854775808 is out of range.");
  EXPECT_EQ(Run("LuaPacket.BuildPacket(11, {b = -1})"), "Bad value for member b (uint64): -1 is out of range.");
  EXPECT_EQ(Run("LuaPacket.BuildPacket(11, {a = require('ffi').new('int8_t', 1)})"),
            "Bad value for member a (int64): a cdata value is not an integer.");
}

TEST_F(PacketCodecTest, StringMembersTakeTheTextFormOfValues) {
  PacketHelper::PktAddInterface(12, "void texts(string a, string2 b, string4 c)");
  struct Case {
    const char* table;
    const char* hex;
  };
  // The three types differ in the width of the length: one, two or four bytes. 1/3 goes out with
  // 15 significant digits, so its text has 2 + 15 = 17 = 0x11 bytes. The length is taken after bad
  // UTF-8 is replaced: 'a\255' holds two bytes but is sent with length 4.
  const Case cases[] = {
      {"{a = 5, b = true, c = false}", "00 0C 01 35 00 04 54 72 75 65 00 00 00 05 46 61 6C 73 65"},
      {"{a = 0.1, b = -1.5}", "00 0C 03 30 2E 31 00 04 2D 31 2E 35 00 00 00 00"},
      {"{a = 1/3}", "00 0C 11 30 2E 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 00 00 00 00 00 00"},
      {"{a = 1e20}", "00 0C 05 31 45 2B 32 30 00 00 00 00 00 00"},
      {"{a = -5LL, b = 18446744073709551615ULL}",
       "00 0C 02 2D 35 00 14 31 38 34 34 36 37 34 34 30 37 33 37 30 39 35 35 31 36 31 35 00 00 00 00"},
      // Invalid UTF-8 goes out as U+FFFD.
      {"{a = 'a\\255'}", "00 0C 04 61 EF BF BD 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Build(std::string("12, ") + c.table), c.hex) << c.table;
  EXPECT_EQ(Run("LuaPacket.BuildPacket(12, {a = {}})"), "Bad value for member a (string): a table value has no text form.");
  // One length byte ends at 255. The same text fits a string2 in the next line: 2 + 1 + (2 + 256)
  // + 4 = 265 bytes.
  EXPECT_EQ(Run("LuaPacket.BuildPacket(12, {a = string.rep('x', 256)})"), "发送字符串失败（字符串长度超过255个字节）。");
  EXPECT_EQ(Eval("return #LuaPacket.BuildPacket(12, {b = string.rep('x', 256)})"), "265");
}

TEST_F(PacketCodecTest, ABodyFillsAtMostTheWholeBuffer) {
  PacketHelper::PktAddInterface(21, "void long(string4 s)");
  EXPECT_EQ(Eval("return #LuaPacket.BuildPacket(21, {s = string.rep('x', 65530)})"), "65536");
  // The length field and the text are claimed as one piece, 4 + 65531 = 65535 bytes, one more than
  // the 65534 left behind the number.
  EXPECT_EQ(Run("LuaPacket.BuildPacket(21, {s = string.rep('x', 65531)})"),
            "Packet too long: 65535 more bytes at position 2 do not fit the 65536-byte buffer.");
  EXPECT_EQ(Build("2, {}"), "00 02");
}

TEST_F(PacketCodecTest, ArrayMembers) {
  PacketHelper::PktAddInterface(13, "void lists(int32 a[], string b[])");
  PacketHelper::PktAddInterface(20, "void bytes(int8 a[])");
  EXPECT_EQ(Build("13, {a = {1, -1}, b = {'x'}}"), "00 0D 00 02 00 00 00 01 FF FF FF FF 00 01 01 78");
  EXPECT_EQ(Build("13, {}"), "00 0D 00 00 00 00");
  EXPECT_EQ(Eval("local t = LuaPacket.ParsePacket(unhex('00 0D 00 00 00 02 01 61 00')) "
                 "return #t.a .. type(t.a) .. #t.b .. t.b[1] .. '|' .. t.b[2] .. '|'"),
            "0table2a||");
  EXPECT_EQ(Run("LuaPacket.BuildPacket(13, {a = 5})"), "Bad value for member a (list): a table is expected, not a number.\n");
  // The count is checked before the elements: 32768 int32 values would need 131072 bytes, yet the
  // error names the count's range and not the full buffer.
  EXPECT_EQ(Run("local t = {} for i = 1, 32768 do t[i] = 0 end LuaPacket.BuildPacket(13, {a = t})"),
            "int16的有限范围为[-32768,32767]。");
  // The longest list allowed uses int8 elements so that it fits the buffer: 2 + 2 + 32767 = 32771
  // bytes. Odd indexes hold 0 and even ones -1.
  EXPECT_EQ(Eval("local t = {} for i = 1, 32767 do t[i] = i % 2 - 1 end "
                 "local p = LuaPacket.ParsePacket(LuaPacket.BuildPacket(20, {a = t})) return #p.a .. ',' .. p.a[32767]"),
            "32767,0");
}

TEST_F(PacketCodecTest, StructuresRoundTripInDeclarationOrder) {
  PacketHelper::PktAddDefine("encap:array Item=uint32 id, uint16 count");
  PacketHelper::PktAddDefine("encap:mapping Owner=string name, Item best, Item all[]");
  // Encapsulation none puts the first member in the place of the structure, so ids is given and
  // returned as a bare list, and the second member is neither written nor read.
  PacketHelper::PktAddDefine("encap:none Ids=int32 list[], string ignored");
  PacketHelper::PktAddDefine("encap:none Deep=Ids inner");
  PacketHelper::PktAddInterface(14, "void bag(Owner owner, Item items[], Ids ids, Deep deep, Item none)");
  const char* table = "{owner = {name = 'n', best = {id = 1, count = 2}, all = {{id = 3}}},"
                      " items = {{id = 4, count = 5}, {count = 6}}, ids = {7, 8}, deep = {9}}";
  EXPECT_EQ(Build(std::string("14, ") + table),
            Hex(Bytes("00 0E"
            " 01 6E  00 00 00 01 00 02  00 01 00 00 00 03 00 00"  // owner
            " 00 02  00 00 00 04 00 05  00 00 00 00 00 06"        // items
            " 00 02  00 00 00 07 00 00 00 08"                     // ids: the first member alone
            " 00 01  00 00 00 09"                                 // deep: through two NONE levels
            " 00 00 00 00 00 00")));                              // none: nil builds as all defaults
  EXPECT_EQ(Eval(std::string("local t = LuaPacket.ParsePacket(LuaPacket.BuildPacket(14, ") + table + ")) " + R"(
    return table.concat({t.owner.name, t.owner.best.id, t.owner.best.count, #t.owner.all, t.owner.all[1].id,
      t.items[1].id, t.items[2].count, t.items[2].id, #t.ids, t.ids[2], t.deep[1], t.none.id}, ",")
  )"), "n,1,2,1,3,4,6,0,2,8,9,0");
  EXPECT_EQ(Run("LuaPacket.BuildPacket(14, {owner = 5})"),
            "Bad value for member owner (structure): a table is expected, not a number.\n");
}

// A NONE structure stands for its first member, and this one has none. Both directions refuse the
// message, the build even though its table does not mention n, since a missing member still has to
// be written as a default.
TEST_F(PacketCodecTest, NoneStructureWithoutMembersFails) {
  PacketHelper::PktAddDefine("encap:none Nothing=");
  PacketHelper::PktAddInterface(15, "void nothing(Nothing n)");
  const char* message = "Bad define of member n: a structure of encapsulation NONE without members.\n";
  EXPECT_EQ(Run("LuaPacket.ParsePacket(unhex('00 0F'))"), message);
  EXPECT_EQ(Run("LuaPacket.BuildPacket(15, {})"), message);
}

TEST_F(PacketCodecTest, MapsParseByFieldNumber) {
  PacketHelper::PktAddDefine("encap:array Pos=int16 x, int16 y");
  PacketHelper::PktAddField("int32 level(3)");
  PacketHelper::PktAddField("Pos pos(300)");
  PacketHelper::PktAddField("string name(4)");
  PacketHelper::PktAddInterface(16, "void attrs(map m, int8 after)");
  // A map is a two-byte count, then entries of a two-byte field number and a value whose type
  // PktAddField tied to that number: 00 03 is level with 42, 01 2C is 300 and so pos with 1 and
  // -1, 00 04 is name. The remaining 05 reaches after only if each entry took exactly its own
  // width.
  EXPECT_EQ(Eval(R"(
    local t = LuaPacket.ParsePacket(unhex("00 10  00 03  00 03 00 00 00 2A  01 2C 00 01 FF FF  00 04 01 61  05"))
    return table.concat({t.m.level, t.m.pos.x, t.m.pos.y, t.m.name, t.after}, ",")
  )"), "42,1,-1,a,5");
  // The field number alone tells how wide the value is, so an entry with an unknown number cannot
  // be skipped.
  EXPECT_EQ(Run("LuaPacket.ParsePacket(unhex('00 10 00 01 00 09 00'))"), "Bad fieldNo (9).\n");
  // A map inside a map nests as deep as the packet says, up to a limit.
  PacketHelper::PktAddField("map sub(8)");
  // Each level is a map with one entry, field 8, whose value is the next map. An empty map closes
  // the chain and 05 is after; one level gives 00 10, 00 01 00 08, 00 00, 05.
  auto nested = [](int levels) {
    std::string hex = "00 10";
    for (int i = 0; i < levels; ++i) hex += " 00 01 00 08";
    return hex + " 00 00 05";
  };
  EXPECT_EQ(Eval("local t = LuaPacket.ParsePacket(unhex('" + nested(100) + "')) return type(t.m.sub.sub) .. t.after"),
            "table5");
  EXPECT_EQ(Run("LuaPacket.ParsePacket(unhex('" + nested(101) + "'))"), "Packet nested too deeply.\n");
  // Maps are written as nothing.
  EXPECT_EQ(Build("16, {m = {level = 1}, after = 1}"), "00 10 01");
}

// Definitions may chain structures as deep as a script likes (S1 holds an int8, each
// further S holds the one before). Building follows them as deep as parsing does and
// refuses beyond that depth just as parsing does.
TEST_F(PacketCodecTest, StructureNestingIsBoundedWhenBuildingAsWhenParsing) {
  const std::string tooDeep = "Packet nested too deeply.\n";
  struct Case {
    int levels;
    std::string built, parsed;
  };
  // The deepest chain accepted, the first one refused, and one long enough to make unlimited
  // recursion costly. Registering has no such bound; it applies when a packet is built or parsed.
  // The bytes do not show the depth: 100 levels are still only the number 30, 00 1E, and the int8.
  const Case cases[] = {{100, "00 1E 07", "7"}, {101, tooDeep, tooDeep}, {20000, tooDeep, tooDeep}};
  for (const Case& c : cases) {
    // A fresh codec lets S1 and message 30 be defined anew in each case; the LuaPacket functions
    // registered in SetUp use whichever codec is current.
    PacketHelper::Use(std::make_shared<GameHost::PacketCodec>());
    PacketHelper::PktAddDefine("encap:array S1=int8 v");
    for (int i = 2; i <= c.levels; ++i)
      PacketHelper::PktAddDefine("encap:array S" + std::to_string(i) + "=S" + std::to_string(i - 1) + " s");
    PacketHelper::PktAddInterface(30, "void deep(S" + std::to_string(c.levels) + " s)");
    const std::string levels = std::to_string(c.levels);
    // t.s.s...s (levels times) is the S1 table.
    EXPECT_EQ(Eval("local t = {} local p = t for i = 1, " + levels +
                   " do p.s = {} p = p.s end p.v = 7 "
                   "local ok, r = pcall(LuaPacket.BuildPacket, 30, t) return ok and hex(r) or r"),
              c.built)
        << c.levels;
    EXPECT_EQ(Eval("local ok, t = pcall(LuaPacket.ParsePacket, unhex('00 1E 07')) if not ok then return t end "
                   "for i = 1, " + levels + " do t = t.s end return t.v"),
              c.parsed)
        << c.levels;
  }
}

TEST_F(PacketCodecTest, BuffersCarryNoBytes) {
  PacketHelper::PktAddInterface(17, "void skip(int8 a, buffer b, buffer2 c[], buffer4 d, int8 e)");
  // A single buffer leaves nothing in the packet, but a list of them still writes its count: 01 is
  // a, 00 02 the count of c and 02 is e.
  EXPECT_EQ(Build("17, {a = 1, b = 'zz', c = {1, 2}, e = 2}"), "00 11 01 00 02 02");
  // c has length 0 in spite of its count of 2, since its elements parse as nil like b and d; e
  // still lands on its own byte.
  EXPECT_EQ(Eval("local t = LuaPacket.ParsePacket(unhex('00 11 01 00 02 02')) "
                 "return tostring(t.b) .. #t.c .. tostring(t.d) .. t.e"),
            "nil0nil2");
}

TEST_F(PacketCodecTest, ElementsWithoutBytesAreBoundedPerPacket) {
  // An element of an empty structure or of a buffer type takes no bytes, so two bytes of
  // count would otherwise make any number of them; lists of lists multiply that.
  PacketHelper::PktAddDefine("encap:array Empty=");
  PacketHelper::PktAddDefine("encap:array Holder=Empty e[]");
  PacketHelper::PktAddInterface(22, "void holders(Holder hs[])");
  PacketHelper::PktAddInterface(23, "void skips(buffer b[], buffer2 c[])");
  const char* tooMany = "Packet lists more than 65536 elements that carry no bytes.\n";
  // 00 16 is message 22, followed by one holder with 65535 elements. Counts are read as unsigned,
  // beyond the 32767 that building allows.
  EXPECT_EQ(Eval("local t = LuaPacket.ParsePacket(unhex('00 16 00 01 FF FF')) "
                 "return #t.hs[1].e .. type(t.hs[1].e[65535])"),
            "65535table");
  // 65535 + 2 = 65537 is one past the limit, although neither list exceeds it alone: the total
  // runs across the packet.
  EXPECT_EQ(Run("LuaPacket.ParsePacket(unhex('00 16 00 02 FF FF 00 02'))"), tooMany);
  EXPECT_EQ(Run("LuaPacket.ParsePacket(unhex('00 16 00 03 FF FF FF FF FF FF'))"), tooMany);
  EXPECT_EQ(Run("LuaPacket.ParsePacket(unhex('00 17 FF FF 00 02'))"), tooMany);
  // Up to the limit they parse; the holders, which take bytes, do not count.
  EXPECT_EQ(Eval("local t = LuaPacket.ParsePacket(unhex('00 16 00 02 00 01 FF FF')) return #t.hs[1].e + #t.hs[2].e"),
            "65536");
  // The count starts afresh with every packet.
  EXPECT_EQ(Eval("return #LuaPacket.ParsePacket(unhex('00 16 00 01 FF FF')).hs[1].e"), "65535");
}

TEST_F(PacketCodecTest, MixedMembers) {
  PacketHelper::PktAddInterface(18, "void mix(mixed a, mixed b[])");
  EXPECT_EQ(Build("18, {a = 'abc', b = {true, 5}}"), "00 12 31 03 61 62 63 00 02 11 01 01 71 08 00 00 00 00 00 00 00 05");
  EXPECT_EQ(Build("18, {}"), "00 12 00 00 00");
  EXPECT_EQ(Eval("local t = LuaPacket.ParsePacket(unhex('00 12 62 00 02 00 31 01 78 00 01 21 03 40 42 0F')) "
                 "return tostring(t.a[1]) .. t.a[2] .. t.b[1]"),
            "nilx1");
  // The directions differ here: ParsePacket reads mixed arrays, as in the case above, but
  // BuildPacket writes no table as a mixed value, not even an empty one.
  EXPECT_EQ(Run("LuaPacket.BuildPacket(18, {a = {}})"), "Bad mixed value: a table value is not an integer.");
}

TEST_F(PacketCodecTest, BadCallsAndPacketsRaiseErrorsWithTheStackBalanced) {
  struct Case {
    const char* code;
    const char* message;
  };
  // An explicit nil counts as an argument, so BuildPacket(2, nil) works where leaving the table
  // out fails. The text '1001' is not converted to a message number, although members accept
  // integer text.
  const Case cases[] = {
      {"LuaPacket.BuildPacket(1001)", "BuildPacket: 2 arguments expected (cmdNo, table), got 1.\n"},
      {"LuaPacket.BuildPacket(1001, {}, 1)", "BuildPacket: 2 arguments expected (cmdNo, table), got 3.\n"},
      {"LuaPacket.BuildPacket('1001', {})", "BuildPacket: cmdNo must be a number, not a string.\n"},
      {"LuaPacket.BuildPacket(1/0, {})", "BuildPacket: cmdNo must be a finite number.\n"},
      {"LuaPacket.BuildPacket(1001, 'x')", "BuildPacket: the members must be a table, not a string.\n"},
      {"LuaPacket.BuildPacket(5, {})", "Invalid command no(5)\n"},
      {"LuaPacket.ParsePacket()", "ParsePacket: 1 argument expected (bytes), got 0.\n"},
      {"LuaPacket.ParsePacket({})", "ParsePacket: bytes or a string expected, not a table.\n"},
      {"LuaPacket.ParsePacket(unhex('00 05'))", "Invalid command no(5)\n"},
      {"LuaPacket.ParsePacket(unhex('03'))", "Packet too short: 2 more bytes wanted at position 0 of a 1-byte packet."},
      {"LuaPacket.ParsePacket(unhex('03 E9 05 61'))", "Packet too short: 5 more bytes wanted at position 3 of a 4-byte packet."},
  };
  // The balance in the test's name is checked inside Eval, which compares the stack height before
  // and after each of these calls.
  for (const auto& c : cases) EXPECT_EQ(Run(c.code), c.message) << c.code;
  // After failures the next calls start afresh.
  EXPECT_EQ(Build("2, {}"), "00 02");
}

// Each of the 50 rounds leaves one proxy whose finalizer tries to build message 2 and records the
// outcome. The collector decides when it runs: between walks the build succeeds, inside one it is
// refused. The script therefore accepts both outcomes, but wants all 50 records and at least one
// refusal, without which the nested case would not have been tried. Any other error text is
// returned as it is, so that it shows in the failed comparison.
TEST_F(PacketCodecTest, NestedCallFromAFinalizerIsRefused) {
  // A finalizer that runs while a parse allocates must not reuse the shared state.
  PacketHelper::PktAddInterface(19, "void many(string s[])");
  EXPECT_EQ(Eval(R"(
    local seen = {}
    -- A collector that works at every allocation makes finalizers run inside the walks.
    collectgarbage("collect")
    collectgarbage("setpause", 1)
    collectgarbage("setstepmul", 10000)
    for round = 1, 50 do
      local t = {} for i = 1, 300 do t[i] = "s" .. i .. round end
      local bytes = LuaPacket.BuildPacket(19, {s = t})
      -- Garbage made just before the parse, whose allocations then finish the cycle.
      local p = newproxy(true)
      getmetatable(p).__gc = function()
        local ok, err = pcall(LuaPacket.BuildPacket, 2, {})
        seen[#seen + 1] = ok and "ok" or err
      end
      p = nil
      LuaPacket.ParsePacket(bytes)
    end
    collectgarbage("setpause", 200)
    collectgarbage("setstepmul", 200)
    collectgarbage()
    for _, s in ipairs(seen) do
      if s ~= "ok" and s ~= "LuaPacket: called again while a packet is being built or parsed.\n" then return s end
    end
    local refused = 0
    for _, s in ipairs(seen) do if s ~= "ok" then refused = refused + 1 end end
    return #seen == 50 and refused > 0
  )"), "true");
}

// xpcall runs the handler before the stack unwinds, so the traceback still names ParsePacket when
// the error came from inside it, and at least one such hit is required. Finalizers still waiting
// at the end would raise their errors later, so collectgarbage is repeated under pcall until one
// run passes, at most 100 times. Only then does a last round trip of message 19 show that the
// codec is no longer marked as busy.
TEST_F(PacketCodecTest, LuaErrorInsideAWalkLeavesTheCodecUsable) {
  // A failing finalizer's error comes out of the allocation that ran it, here in the
  // middle of a parse; afterwards the codec must not count as busy. (Compiled code
  // cannot take a finalizer's error, LuaJIT itself fails on it, so this runs
  // interpreted.)
  PacketHelper::PktAddInterface(19, "void many(string s[])");
  EXPECT_EQ(Eval(R"(
    jit.off()
    collectgarbage("collect")
    collectgarbage("setpause", 1)
    collectgarbage("setstepmul", 10000)
    local inside = 0
    -- Made once: an allocation outside the protected call could run the finalizer there.
    local function round(n)
      local t = {} for i = 1, 300 do t[i] = "s" .. i .. n end
      local bytes = LuaPacket.BuildPacket(19, {s = t})
      local p = newproxy(true)
      getmetatable(p).__gc = function() error("finalizer failed") end
      p = nil
      LuaPacket.ParsePacket(bytes)
    end
    -- The error may also come out of an allocation outside the parse; only those
    -- raised inside it count.
    local function handler(err)
      local trace = debug.traceback(tostring(err))
      if trace:find("finalizer failed", 1, true) and trace:find("ParsePacket", 1, true) then inside = inside + 1 end
    end
    for n = 1, 50 do xpcall(round, handler, n) end
    collectgarbage("setpause", 200)
    collectgarbage("setstepmul", 200)
    for _ = 1, 100 do if pcall(collectgarbage) then break end end
    jit.on()
    local back = LuaPacket.ParsePacket(LuaPacket.BuildPacket(19, {s = {"x"}}))
    return tostring(inside > 0 and back.s[1] == "x")
  )"), "true");
}
