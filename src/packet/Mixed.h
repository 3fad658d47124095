#pragma once
// The self-describing "mixed" value of a packet: a header byte (kind in the high four
// bits, the count k of length bytes in the low four), k length bytes most significant
// first, then the payload. The decoder reads nil, booleans, integers, fixed-point
// reals, strings, mappings and arrays straight onto the Lua stack; the encoder writes
// nil, strings, booleans and integers.
#include <cstdint>
#include <string_view>

#include <lua.hpp>

#include "packet/PacketReader.h"
#include "packet/PacketWriter.h"

namespace GameHost {

enum MixedType : uint8_t {
  MIXED_NIL = 0,
  MIXED_BOOL = 1,
  MIXED_REAL = 2,
  MIXED_STRING = 3,
  MIXED_BUFFER = 4,
  MIXED_MAPPING = 5,
  MIXED_ARRAY = 6,
  MIXED_INT = 7,
  MIXED_UNKNOW = 255,
};

class Mixed {
 public:
  // Nesting of mappings and arrays that the decoder accepts.
  static constexpr int kMaxDepth = 100;

  // Decodes one value at the reader's position and pushes exactly that one value.
  // On failure it throws PacketError; the values pushed so far stay on the stack (the
  // caller, a protected call, drops them).
  static void RestoreValue(lua_State* L, PacketReader& reader);
  // Encodes the script value at `idx`: nil, a string, a boolean, or else an integer
  // converted with the codec's rules (a table fails).
  static void SaveValue(PacketWriter& writer, lua_State* L, int idx);

  static void SaveNil(PacketWriter& writer);
  static void SaveBool(PacketWriter& writer, bool b);
  // INT payloads are written most significant byte first, while the decoder reads them
  // least significant first: the server relies on both orders.
  static void SaveInt(PacketWriter& writer, int64_t l);
  static void SaveString(PacketWriter& writer, std::string_view str);

  // The fewest bytes that hold `length` as a signed number (0 for 0, at most 4).
  static int CompactLengthSize(uint32_t length);

 private:
  static void SaveType(PacketWriter& writer, MixedType type, uint32_t length);
  static void Restore(lua_State* L, PacketReader& reader, int depth);
};

}  // namespace GameHost
