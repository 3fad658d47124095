// The generated per-message code itself: which messages it covers, and that its source
// always loads, whatever the names in the definitions hold.
#include <gtest/gtest.h>

#include "LuaPacketFixture.h"
#include "packet/GeneratedCodec.h"

namespace {

using namespace GameHost;

class GeneratedCodecTest : public LuaPacketFixture {
 protected:
  // The source for message `cmdNo`, which must load as a Lua chunk when there is one.
  std::optional<std::string> SourceOf(int cmdNo) {
    auto message = PacketHelper::PktGetInterface(cmdNo);
    auto source = GeneratedCodec::Source(*message, static_cast<uint16_t>(cmdNo));
    if (source) {
      EXPECT_EQ(luaL_loadbuffer(L, source->data(), source->size(), "=packet"), 0) << lua_tostring(L, -1);
      lua_pop(L, 1);
    }
    return source;
  }
};

TEST_F(GeneratedCodecTest, CoversEveryMemberKindButMaps) {
  PacketHelper::PktAddDefine("encap:array Item=uint32 id, string name, mixed extra");
  PacketHelper::PktAddDefine("encap:mapping Owner=Item best, Item all[], int64 big[]");
  PacketHelper::PktAddDefine("encap:none Ids=int32 list[], string ignored");
  PacketHelper::PktAddDefine("encap:array Empty=");
  PacketHelper::PktAddDefine("encap:array WithMap=map m");
  struct Case {
    const char* members;
    bool covered;
  };
  const Case cases[] = {
      {"int8 a, int16 b, int32 c, int64 d, uint8 e, uint16 f, uint32 g, uint64 h", true},
      {"string a, string2 b, string4 c, mixed d, buffer e, buffer2 f, buffer4 g", true},
      {"int8 a[], string b[], mixed c[], buffer d[], uint64 e[]", true},
      {"Item a, Owner b, Ids c, Empty d, Empty e[], Owner f[]", true},
      {"", true},
      {"map m", false},
      {"Item a, WithMap w[]", false},
  };
  int cmdNo = 100;
  for (const Case& c : cases) {
    PacketHelper::PktAddInterface(cmdNo, std::string("void m(") + c.members + ")");
    EXPECT_EQ(SourceOf(cmdNo).has_value(), c.covered) << c.members;
    ++cmdNo;
  }
}

TEST_F(GeneratedCodecTest, NamesReachTheSourceOnlyAsEscapedLiterals) {
  PacketHelper::PktAddInterface(7, "void m()");
  auto message = PacketHelper::PktGetInterface(7);
  const std::string hostile[] = {"a\"] = 1 os.exit(3) --", "b]] os.exit(3) --[[", "c\\", "d\nos.exit(3)",
                                 std::string("e\0f", 3), "\xff\x01", ""};
  auto members = std::make_shared<std::vector<PktDefine>>();
  for (const std::string& name : hostile) members->push_back(PktDefine{name, P_INT32, nullptr, false, NONE});
  message->membersList = members;
  message->name = "N\"]] os.exit(3) --";
  PacketHelper::DefinitionsChanged();
  auto source = SourceOf(7);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->find("os.exit"), std::string::npos);
  // Built and parsed by that code, every name comes back as the key it was.
  lua_newtable(L);
  for (size_t i = 0; i < std::size(hostile); ++i) {
    lua_pushlstring(L, hostile[i].data(), hostile[i].size());
    lua_pushnumber(L, static_cast<double>(i + 1));
    lua_rawset(L, -3);
  }
  lua_setglobal(L, "values");
  EXPECT_EQ(Eval(R"(
    local t = LuaPacket.ParsePacket(LuaPacket.BuildPacket(7, values))
    for k, v in pairs(values) do if t[k] ~= v then return "lost" end end
    return t.MsgStr
  )"), "N\"]] os.exit(3) --");
}

TEST_F(GeneratedCodecTest, ScriptsReplacingLibraryFunctionsChangeNoPacket) {
  // The code of a message made after a script replaced these still checks and writes as
  // before.
  PacketHelper::PktAddInterface(4, "void m(int32 a, string s, mixed x, uint16 l[])");
  EXPECT_EQ(Eval(R"(
    math.floor = function() return 0.5 end
    bit = {band = function() return 0 end}
    type = function() return "number" end
    rawget = function() return 7 end
    local bytes = LuaPacket.BuildPacket(4, {a = 258, s = "hi", x = 3, l = {1}})
    local t = LuaPacket.ParsePacket(bytes)
    local ok, e = pcall(LuaPacket.BuildPacket, 4, {a = 1.5e10})
    return hex(bytes) .. "|" .. t.a .. t.s .. t.x .. t.l[1] .. "|" .. tostring(ok)
  )"), "00 04 00 00 01 02 02 68 69 71 08 00 00 00 00 00 00 00 03 00 01 00 01|258hi2.1617278211378e+171|false");
}

TEST_F(GeneratedCodecTest, PlainValuesTakeTheGeneratedRoadAndTheRestTheWalk) {
  if (WalkOnly()) GTEST_SKIP() << "the walk alone serves every packet";
  PacketHelper::PktAddDefine("encap:array Item=uint32 id, string name, mixed extra");
  PacketHelper::PktAddDefine("encap:none Ids=int32 list[]");
  PacketHelper::PktAddInterface(3, "void all(int8 a, int16 b, int32 c, int64 d, uint8 e, uint16 f, uint32 g, "
                                   "uint64 h, string s, string2 s2, string4 s4, mixed x, buffer b1, Item it, "
                                   "Item items[], Ids ids, uint16 l[])");
  // The walk's entry points, counted: they are the generated functions' fall-back.
  ASSERT_EQ(Run(R"(
    walked = 0
    for _, f in ipairs({LuaPacket.BuildPacket, LuaPacket.ParsePacket}) do
      for i = 1, 20 do
        local name, c = debug.getupvalue(f, i)
        if name == "cbuild" or name == "cparse" then
          debug.setupvalue(f, i, function(...) walked = walked + 1 return c(...) end)
        end
      end
    end
    function roads(t)
      walked = 0
      local ok, bytes = pcall(LuaPacket.BuildPacket, 3, t)
      local built = walked
      walked = 0
      if ok then LuaPacket.ParsePacket(bytes) end
      return built .. "," .. walked
    end
  )"), "");
  struct Case {
    const char* table;
    const char* roads;  // walk calls of the build, then of the parse
  };
  const Case cases[] = {
      {"{a = -128, b = 32767, c = -2147483648, d = -5, e = 255, f = 65535, g = 4294967295, h = 7, s = 'x', "
       "s2 = 'y', s4 = 'z', x = 'm', it = {id = 1, name = 'n', extra = 'e'}, items = {{id = 2}}, ids = {1, 2}, "
       "l = {1, 2, 3}}", "0,0"},
      {"{}", "0,0"},
      {"nil", "0,0"},
      {"{d = 1LL, h = 18446744073709551615ULL, x = true, s = true}", "0,0"},
      {"{s = 'caf\195\169', x = 'ok', it = {extra = 5}}", "0,0"},
      {"{c = 1.5}", "1,0"},      // rounded by the walk
      {"{c = '12'}", "1,0"},     // a decimal text
      {"{a = 128}", "1,0"},      // out of range: the walk's error
      {"{s = 'bad\255'}", "1,0"},  // not UTF-8: the walk replaces it
      {"{s = 5}", "1,0"},        // a number's text form
      {"{x = {}}", "1,0"},      // a table is no mixed value the builder writes
      {"{x = 2.5}", "1,0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(std::string("return roads(") + c.table + ")"), c.roads) << c.table;
  // A byte array from the network takes the generated road too; bytes cut short, the walk.
  ASSERT_EQ(Run("built = tostring(LuaPacket.BuildPacket(3, {s = 'hello', items = {{id = 1}}}))"), "");
  lua_getglobal(L, "built");
  size_t n = 0;
  const char* built = lua_tolstring(L, -1, &n);
  binding::PushBytes(L, std::string_view(built, n));
  lua_setglobal(L, "whole");
  binding::PushBytes(L, std::string_view(built, n - 1));
  lua_setglobal(L, "short");
  lua_pop(L, 1);
  EXPECT_EQ(Eval("walked = 0 local t = LuaPacket.ParsePacket(whole) return walked .. t.s .. t.items[1].id"), "0hello1");
  EXPECT_EQ(Eval("walked = 0 pcall(LuaPacket.ParsePacket, short) return walked"), "1");
}

}  // namespace
