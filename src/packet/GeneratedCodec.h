#pragma once
// Per-message Lua code for LuaPacket. For each registered message the host writes a
// build and a parse function as Lua source specialised to its members, compiles them
// once in the Lua state (the FFI reads and writes the bytes) and LuaPacket's functions
// dispatch to them. The generated code only takes the plain road: on anything else
// (a value of another kind, a number to round, a bound crossed, text that is not
// UTF-8, bytes missing) it gives up and the C++ walk does the whole packet again, so
// results and errors are the walk's by construction.
//
// Names and texts from the definitions reach the source only as escaped string
// literals; everything else in it is produced by the generator.
#include <cstdint>
#include <optional>
#include <string>

#include <lua.hpp>

#include "packet/PacketDefine.h"

namespace GameHost::GeneratedCodec {

// The Lua source of a chunk that, called with the runtime table, returns the message's
// build and parse functions; nullopt for a message the generated code does not cover
// (the C++ walk then serves it alone).
std::optional<std::string> Source(const PktInterface& message, uint16_t cmdNo);

// Replaces BuildPacket and ParsePacket of the table at `packet` (the C++ entry points)
// by dispatching Lua functions that fall back to them. False, changing nothing, when the state has no FFI.
bool Install(lua_State* L, int packet);

}  // namespace GameHost::GeneratedCodec
