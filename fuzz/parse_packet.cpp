// ParsePacket over any bytes ends in a table or in a script error, with the Lua stack
// as it was. A parsed table is built again, which must end the same way.
#include <cstddef>
#include <cstdint>

#include "PacketFuzzSetup.h"
#include "binding/ByteArray.h"

namespace {

// Calls LuaPacket.<name> with the values on top of the stack (nargs of them) under a
// protected call; leaves exactly one value (result or error).
bool Call(lua_State* L, const char* name, int nargs) {
  lua_getglobal(L, "LuaPacket");
  lua_getfield(L, -1, name);
  lua_remove(L, -2);
  lua_insert(L, -nargs - 1);
  return lua_pcall(L, nargs, 1, 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = FuzzPacketState();
  // Odd sizes go in as a byte array, even ones as a Lua string.
  if (size % 2)
    binding::PushBytes(L, std::span<const uint8_t>(data, size));
  else
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  bool parsed = Call(L, "ParsePacket", 1);
  FuzzCheckTop(L, 1);
  if (parsed) {
    if (!lua_istable(L, 1)) std::abort();
    lua_getfield(L, 1, "MsgId");
    lua_pushvalue(L, 1);
    Call(L, "BuildPacket", 2);
    FuzzCheckTop(L, 2);
  }
  lua_settop(L, 0);
  return 0;
}
