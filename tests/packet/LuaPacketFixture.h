#pragma once
// A fresh Lua state with LuaPacket registered and empty packet registries, plus
// helpers that run Lua text and check the stack is left as it was.
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "binding/ByteArray.h"
#include "CodecPath.h"
#include "packet/PacketHelper.h"

class LuaPacketFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GameHost::PacketHelper::Use(std::make_shared<GameHost::PacketCodec>());  // nothing registered yet
    L = luaL_newstate();
    luaL_openlibs(L);
    ChooseCodecPath();
    GameHost::PacketHelper::Register(L);
    // hex(bytes or string) -> "01 02"; unhex("01 02") -> string
    ASSERT_EQ(Run(R"(
      function hex(b)
        local s = tostring(b)
        return (s:gsub(".", function(c) return string.format("%02X ", c:byte()) end):gsub(" $", ""))
      end
      function unhex(h) return (h:gsub("%s", ""):gsub("..", function(x) return string.char(tonumber(x, 16)) end)) end
    )"), "");
  }
  void TearDown() override {
    lua_close(L);
    GameHost::PacketHelper::Use(nullptr);
  }

  // Runs `code`; "" on success, otherwise the error message.
  std::string Run(const std::string& code) {
    std::string result = Eval(code);
    return result.rfind("error: ", 0) == 0 ? result.substr(7) : "";
  }
  // Runs `code` and returns tostring() of its first result, or "error: " and the message.
  std::string Eval(const std::string& code) {
    int top = lua_gettop(L);
    std::string out;
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      out = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    } else {
      lua_getglobal(L, "tostring");
      lua_insert(L, -2);
      lua_call(L, 1, 1);
      out = lua_tostring(L, -1);
    }
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), top) << code;
    return out;
  }

  lua_State* L = nullptr;
};
