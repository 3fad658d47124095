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

}  // namespace
