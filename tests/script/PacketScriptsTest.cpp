// The game scripts reach the packet codec through the host: message descriptions via
// GameHost.PacketHelper at start-up, then LuaPacket.BuildPacket / ParsePacket.
#include <gtest/gtest.h>

#include "packet/PacketHelper.h"
#include "support/HostFixture.h"

namespace {

// Boots the Lua host with a packet codec installed and lets a script describe a message, build a
// packet from a table and parse it back. SetUp installs the codec before the test calls Boot,
// because Main already uses PacketHelper; the test then reads the global that Main left behind.
class PacketScriptsTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    GameHost::PacketHelper::Use(std::make_shared<GameHost::PacketCodec>());
  }
  void TearDown() override {
    GameHost::PacketHelper::Use(nullptr);
    HostFixture::TearDown();
  }
};

TEST_F(PacketScriptsTest, MainRegistersMessagesAndUsesLuaPacket) {
  WriteScript("Main.lua", R"LUA(
function Main()
  local H = GameHost.PacketHelper
  H.PktAddDefine("encap:array Item=uint32 id, string name")
  H.PktAddInterface(1001, "void login(string account, uint32 zone, Item items[])")
  local t = LuaPacket.ParsePacket(LuaPacket.BuildPacket(1001, {account = "a", zone = 9, items = {{id = 2, name = "n"}}}))
  result = table.concat({t.MsgId, t.MsgStr, t.account, t.zone, t.items[1].id, t.items[1].name}, ",")
end
)LUA");
  Boot(3);
  ASSERT_NE(L(), nullptr);
  // The script declares "login" but MsgStr comes back in upper case, so the expected text has
  // LOGIN.
  EXPECT_EQ(Eval<std::string>("result"), "1001,LOGIN,a,9,2,n");
}

}  // namespace
