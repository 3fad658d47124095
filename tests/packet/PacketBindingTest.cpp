// GameHost.PacketHelper, GameHost.PktDefine and GameHost.PktInterface from Lua.
#include "packet/PacketBinding.h"

#include <gtest/gtest.h>

#include "binding/Binding.h"
#include "packet/PacketHelper.h"
#include "CodecPath.h"

using namespace GameHost;

namespace {

// Runs scripts against the bound registry classes, with a new PacketCodec for each test. TearDown
// takes the codec away while the lua member still exists; the state closes only when the fixture
// object is destroyed, so finalizers that run then find no codec in use.
class PacketBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PacketHelper::Use(std::make_shared<PacketCodec>());  // nothing registered yet
    BindPacketHelper(lua);
    BindPktDefine(lua);
    BindPktInterface(lua);
    ChooseCodecPath();
    PacketHelper::Register(lua);
    lua.DoString("H, D, I = GameHost.PacketHelper, GameHost.PktDefine, GameHost.PktInterface");
  }
  void TearDown() override { PacketHelper::Use(nullptr); }

  // The chunk's result as text, or "error: " and the message.
  std::string Eval(const std::string& code) {
    int top = lua_gettop(lua);
    std::string out;
    try {
      out = lua.DoString<std::string>(code);
    } catch (const binding::ScriptError& e) {
      out = std::string("error: ") + e.what();
    }
    // Checked after a caught ScriptError too, so a failing chunk must also leave the stack as it
    // was.
    EXPECT_EQ(lua_gettop(lua), top);
    return out;
  }

  binding::LuaState lua;
};

}  // namespace

// The text definition's message name comes back in capitals. Type 8 is string and 255 a structure,
// whose encapType 1 stands for encap:array. An unregistered number such as 7 gives nil, whereas an
// unknown define name raises an error, as the next test shows. A built-in type like int8 has no
// member list.
TEST_F(PacketBindingTest, RegistersAndReadsDefinitions) {
  EXPECT_EQ(Eval(R"LUA(
    H.PktAddDefine("encap:array Item=uint32 id, uint16 count")
    H.PktAddField("Item item(3)")
    H.PktAddInterface(1001, "void login(string account, Item items[])")
    local i = H.PktGetInterface(1001)
    local m = i.membersList
    local item = H.PktGetDefine("Item")
    return table.concat({i.cmdNo, i.name, #m, m[1].name, m[1].type, tostring(m[1].isArray), m[2].name, m[2].type,
      tostring(m[2].isArray), m[2].encapType, #m[2].membersList, item.encapType, item.membersList[2].name,
      tostring(H.PktGetInterface(7)), tostring(H.PktGetDefine("int8").membersList)}, ",")
  )LUA"), "1001,LOGIN,2,account,8,false,items,255,true,1,2,1,count,nil,nil");
}

TEST_F(PacketBindingTest, RegistryErrorsReachScriptsWithTheirTexts) {
  struct Case {
    const char* code;
    const char* message;
  };
  // Message numbers must fit 16 bits, so 65536 and -1 are the nearest values refused on either
  // side, and looking up 70000 fails in the same way as registering it would.
  const Case cases[] = {
      {"H.PktAddDefine('encap:array int32=int8 a')", "Bad define name (encap:array int32=int8 a), duplicated.\n"},
      {"H.PktAddField('int32 level 3')", "Bad field format (int32 level 3).\n"},
      {"H.PktAddInterface(65536, 'void x()')", "Bad message no (65536), out of range.\n"},
      {"H.PktAddInterface(-1, 'void x()')", "Bad message no (-1), out of range.\n"},
      {"H.PktAddInterface(4, 'x()')", "Bad interface format (4).\n"},
      {"H.PktAddInterface(4, 'void x(int8 a, ,int8 b)')", "Bad pkt def desc :int8 a, ,int8 b"},
      {"H.PktGetInterface(70000)", "Bad message no (70000), out of range.\n"},
      {"H.PktGetDefine('Nope')", "Bad define name (Nope), not found.\n"},
  };
  for (const auto& c : cases) {
    // The inner pcall returns the error itself, so the texts are compared whole, without Eval's
    // prefix.
    std::string result = Eval(std::string("local ok, e = pcall(function() ") + c.code + " end) return e");
    EXPECT_EQ(result, c.message) << c.code;
  }
}

// New copies the members it is given: a is renamed after s was made from it, yet the list inside s
// still says "a" and still has isArray true. Names set by scripts keep their case, unlike those
// read from a definition text.
TEST_F(PacketBindingTest, ScriptsCreateAndChangeObjects) {
  EXPECT_EQ(Eval(R"LUA(
    local a = D.New("a", 3, nil, true, 0)
    local s = D.New("s", 255, {a, D.New("b", 8, nil, false, 0)}, false, 2)
    local i = I.New(5, "mine", {s})
    a.name = "renamed"; a.isArray = false; a.type = 1; a.encapType = 1
    i.cmdNo = 6; i.name = "other"
    local copy = i.membersList[1].membersList
    return table.concat({a.name, a.type, tostring(a.isArray), a.encapType, i.cmdNo, i.name, #copy, copy[1].name,
      tostring(copy[1].isArray), s.encapType, tostring(I.New(1, "x").membersList)}, ",")
  )LUA"), "renamed,1,false,1,6,other,2,a,true,2,nil");
}

// B took over the members of A when its line was registered, so b.x is still the int8 a and takes
// one byte, 01. C was registered after the change and holds the int32 b, 00000002. The leading
// 000A is message 10.
TEST_F(PacketBindingTest, ChangingARegisteredTypeReachesLaterLinesOnly) {
  EXPECT_EQ(Eval(R"LUA(
    H.PktAddDefine("encap:array A=int8 a")
    H.PktAddDefine("encap:array B=A x")
    H.PktGetDefine("A").membersList = {D.New("b", 3, nil, false, 0)}
    H.PktAddDefine("encap:array C=A y")
    H.PktAddInterface(10, "void m(B b, C c)")
    local bytes = tostring(LuaPacket.BuildPacket(10, {b = {x = {a = 1}}, c = {y = {b = 2}}}))
    return (bytes:gsub(".", function(c) return string.format("%02X", c:byte()) end))
  )LUA"), "000A" "01" "00000002");
}

// 300 does not fit the int8 of the original definition; it survives only if the walk uses the
// changed int16 member.
TEST_F(PacketBindingTest, RegisteredMessagesAreTheObjectsTheWalkUses) {
  EXPECT_EQ(Eval(R"LUA(
    H.PktAddInterface(11, "void m(int8 a)")
    local i = H.PktGetInterface(11)
    i.membersList = {D.New("a", 2, nil, false, 0), D.New("z", 8, nil, false, 0)}
    local t = LuaPacket.ParsePacket(LuaPacket.BuildPacket(11, {a = 300, z = "q"}))
    return t.MsgStr .. t.a .. t.z
  )LUA"), "M300q");
}

// The first packet of 13 must come before the change, or there would be no compiled code to go
// stale. The second table still holds a, which the new definition lacks, so the bytes are 000D,
// length 02 and 6869. Message 14 is asked for once while unregistered, and that failure must not
// be remembered.
TEST_F(PacketBindingTest, AMessageChangedAfterItsFirstPacketIsBuiltAndParsedByItsNewDefinition) {
  // Compiled per-message code must not outlive the definition it was made from, nor
  // a slot that was empty when first asked for.
  EXPECT_EQ(Eval(R"LUA(
    H.PktAddInterface(13, "void m(int8 a)")
    local first = LuaPacket.ParsePacket(LuaPacket.BuildPacket(13, {a = 1}))
    local i = H.PktGetInterface(13)
    i.name = "NEW"
    i.membersList = {D.New("z", 8, nil, false, 0)}
    local bytes = tostring(LuaPacket.BuildPacket(13, {a = 1, z = "hi"}))
    local t = LuaPacket.ParsePacket(bytes)
    local missing = pcall(LuaPacket.BuildPacket, 14, {})
    H.PktAddInterface(14, "void later(uint8 b)")
    local later = LuaPacket.ParsePacket(LuaPacket.BuildPacket(14, {b = 9}))
    return table.concat({first.MsgStr, first.a, (bytes:gsub(".", function(c) return string.format("%02X", c:byte()) end)),
      t.MsgStr, t.z, tostring(t.a), tostring(missing), later.MsgStr, later.b}, ",")
  )LUA"), "M,1,000D026869,NEW,hi,nil,false,LATER,9");
}

// The names are set on the objects directly, not through a definition text. Each value is a
// different multiple of 1000, so two names that ran together would show as a wrong value, and ran
// turns true if any part of a name is executed.
TEST_F(PacketBindingTest, MemberNamesThatLookLikeLuaStayNames) {
  // Names reach the generated code from scripts and downloaded content; quotes, long
  // brackets, comments, escapes and line breaks in them must stay plain keys.
  EXPECT_EQ(Eval(R"LUA(
    ran = false
    local names = {'a"] = 1 ran = true --', "b]] ran = true --[[", "c\\", "d\nran = true", "e\0f", "", "\255\1"}
    local members = {}
    for k, name in ipairs(names) do members[k] = D.New(name, 3, nil, false, 0) end
    H.PktAddInterface(15, "void m()")
    H.PktGetInterface(15).name = 'N"]] ran = true --'
    H.PktGetInterface(15).membersList = members
    local values = {}
    for k, name in ipairs(names) do values[name] = k * 1000 end
    local t = LuaPacket.ParsePacket(LuaPacket.BuildPacket(15, values))
    for k, name in ipairs(names) do if t[name] ~= k * 1000 then return "lost " .. name end end
    return tostring(ran) .. " " .. t.MsgStr
  )LUA"), "false N\"]] ran = true --");
}

// The what field is "C" for a C function and "Lua" for one compiled from Lua source.
TEST_F(PacketBindingTest, LuaPacketRunsTheChosenRoad) {
  // The generated code is what scripts call unless the setting turns it off.
  EXPECT_EQ(Eval(R"LUA(
    return debug.getinfo(LuaPacket.BuildPacket, "S").what .. debug.getinfo(LuaPacket.ParsePacket, "S").what
  )LUA"), WalkOnly() ? "CC" : "LuaLua");
}

// Each round leaves one proxy, and in the Lua 5.1 language a proxy, unlike a plain table, can have
// a finalizer. When it runs is not fixed: between walks the rename succeeds, inside one it is
// refused. The check therefore wants 50 outcomes in all and at least one refusal. The last
// collectgarbage runs the finalizers still waiting.
TEST_F(PacketBindingTest, DefinitionsCannotChangeDuringAWalk) {
  // A finalizer that runs while a parse allocates gets an error instead of changing the
  // definitions under the walk.
  EXPECT_EQ(Eval(R"LUA(
    H.PktAddInterface(12, "void many(string s[])")
    local i = H.PktGetInterface(12)
    local refused, changed = 0, 0
    -- A collector that works at every allocation makes finalizers run inside the walks.
    collectgarbage("collect")
    collectgarbage("setpause", 1)
    collectgarbage("setstepmul", 10000)
    for round = 1, 50 do
      local t = {} for k = 1, 300 do t[k] = "s" .. k .. round end
      local bytes = LuaPacket.BuildPacket(12, {s = t})
      -- Garbage made just before the parse, whose allocations then finish the cycle.
      local p = newproxy(true)
      getmetatable(p).__gc = function()
        if pcall(function() i.name = "CHANGED" end) then changed = changed + 1 else refused = refused + 1 end
      end
      p = nil
      LuaPacket.ParsePacket(bytes)
    end
    collectgarbage("setpause", 200)
    collectgarbage("setstepmul", 200)
    collectgarbage()
    return tostring(refused > 0 and refused + changed == 50)
  )LUA"), "true");
}
