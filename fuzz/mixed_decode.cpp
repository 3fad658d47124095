// The mixed decoder over any bytes pushes exactly one value per decoded value or fails
// with a PacketError; it never reads past the input or nests without bound.
#include <cstddef>
#include <cstdint>

#include "PacketFuzzSetup.h"
#include "packet/Mixed.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
};

// Decodes values until the input is used up; returns their count, or raises the
// failure as a Lua error once the C++ frames are gone.
int DecodeAll(lua_State* L) {
  auto* in = static_cast<Input*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  bool failed = false;
  int count = 0;
  try {
    GameHost::PacketReader reader;
    reader.InitBuffer(std::span<const uint8_t>(in->data, in->size), 0, 0);
    while (reader.Remaining() > 0) {
      GameHost::Mixed::RestoreValue(L, reader);
      if (lua_gettop(L) != ++count) std::abort();
      if (count > 64) lua_settop(L, count = 0);
    }
  } catch (const GameHost::PacketError&) {
    failed = true;
  }
  if (failed) {
    lua_pushliteral(L, "decode failed");
    return lua_error(L);
  }
  lua_pushinteger(L, count);
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = FuzzPacketState();
  Input in{data, size};
  lua_pushcfunction(L, DecodeAll);
  lua_pushlightuserdata(L, &in);
  lua_pcall(L, 1, 1, 0);
  FuzzCheckTop(L, 1);
  lua_settop(L, 0);
  return 0;
}
