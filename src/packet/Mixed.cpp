/*
 * Converts between one Lua value and its tagged bytes. SaveValue picks an encoder by Lua type, and
 * each encoder has SaveType write the header before its own payload. In the other direction
 * Restore reads header and length, then pushes a scalar or fills a table by calling itself for the
 * contents, with `depth` bounding that recursion.
 */
#include "packet/Mixed.h"

#include "engine/base/Format.h"
#include "packet/ScriptValue.h"

namespace GameHost {

namespace {

constexpr const char* kUnknownType = "unkown mixed type.\n";

void NeedStack(lua_State* L, int n) {
  if (!lua_checkstack(L, n)) throw PacketError("mixed value nested too deeply.\n");
}

}  // namespace

int Mixed::CompactLengthSize(uint32_t length) {
  if (length == 0) return 0;
  // The top bit of the leading byte stays clear here, so 127 takes one byte and 128 takes two.
  if (length <= 0x7F) return 1;
  if (length <= 0x7FFF) return 2;
  if (length <= 0x7FFFFF) return 3;
  return 4;
}

void Mixed::SaveType(PacketWriter& writer, MixedType type, uint32_t length) {
  // A 200-byte string gets k = 2, header 3 * 16 + 2 = 50, then the bytes 0 and 200; an empty
  // string is the header 48 alone. Kinds up to 7 keep the header below 128, within a signed byte.
  int k = CompactLengthSize(length);
  writer.WriteInt8(type * 16 + k);
  for (int i = k - 1; i >= 0; --i) writer.WriteUint8((length >> (8 * i)) & 0xFF);
}

void Mixed::SaveNil(PacketWriter& writer) { SaveType(writer, MIXED_NIL, 0); }

void Mixed::SaveBool(PacketWriter& writer, bool b) {
  SaveType(writer, MIXED_BOOL, 1);
  writer.WriteUint8(b ? 1 : 0);
}

void Mixed::SaveInt(PacketWriter& writer, int64_t l) {
  SaveType(writer, MIXED_INT, 8);
  writer.WriteInt64(l);
}

void Mixed::SaveString(PacketWriter& writer, std::string_view str) {
  if (str.size() > UINT32_MAX) throw PacketError("mixed string too long.\n");
  SaveType(writer, MIXED_STRING, static_cast<uint32_t>(str.size()));
  writer.Write({reinterpret_cast<const uint8_t*>(str.data()), str.size()}, 0, static_cast<int32_t>(str.size()));
}

void Mixed::SaveValue(PacketWriter& writer, lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL:
      SaveNil(writer);
      return;
    case LUA_TBOOLEAN:
      SaveBool(writer, lua_toboolean(L, idx) != 0);
      return;
    case LUA_TSTRING:
      SaveString(writer, ScriptValue::ToText(L, idx, {{}, P_MIXED}));
      return;
    default:
      SaveInt(writer, ScriptValue::ToInt64(L, idx, INT64_MIN, INT64_MAX, {{}, P_MIXED}));
  }
}

void Mixed::RestoreValue(lua_State* L, PacketReader& reader) { Restore(L, reader, 0); }

void Mixed::Restore(lua_State* L, PacketReader& reader, int depth) {
  uint8_t header = reader.ReadUint8();
  int type = header >> 4;
  int k = header & 0x0F;
  // The length: k bytes, most significant first. Every element of a mapping or array
  // takes at least one byte, so a length beyond the remaining bytes is cut short here
  // rather than trusted.
  uint64_t length = 0;
  for (int i = 0; i < k; ++i) {
    uint8_t b = reader.ReadUint8();
    // With the top byte in use, another shift would drop bits. Once saturated, the value stays so
    // for the remaining length bytes, of which k allows up to 15.
    if (length >> 56) length = UINT64_MAX;  // saturate; it is past the end anyway
    else length = (length << 8) | b;
  }
  NeedStack(L, 3);
  switch (type) {
    case MIXED_NIL:
      lua_pushnil(L);
      return;
    case MIXED_BOOL:
      if (length != 1) throw PacketError(engine::Format("Bad mixed bool length ({0}).\n", length));
      lua_pushboolean(L, reader.ReadUint8() != 0);
      return;
    case MIXED_INT:
      lua_pushnumber(L, static_cast<double>(static_cast<int64_t>(reader.ReadUintByLength(length))));
      return;
    case MIXED_REAL:
      // Fixed point in millionths: a raw 1500000 becomes 1.5.
      lua_pushnumber(L, static_cast<double>(static_cast<int64_t>(reader.ReadUintByLength(length))) / 1000000.0);
      return;
    case MIXED_STRING:
      ScriptValue::PushText(L, reader.ReadBytes(length));
      return;
    case MIXED_MAPPING:
    case MIXED_ARRAY: {
      // The outermost container has depth 0, so 100 may nest and the next one throws.
      if (depth >= kMaxDepth) throw PacketError("mixed value nested too deeply.\n");
      bool mapping = type == MIXED_MAPPING;
      // A pair needs at least two bytes, so 7 remaining bytes admit 3 pairs. Dividing the
      // remainder avoids the overflow that doubling a huge length could cause, and the INT32_MAX
      // bound keeps the cast to int exact.
      if (length > reader.Remaining() / (mapping ? 2 : 1) || length > INT32_MAX)
        throw PacketError(engine::Format(
            "Packet too short: a mixed {0} of {1} entries needs more than the {2} bytes left.",
            mapping ? "mapping" : "array", length, reader.Remaining()));
      int count = static_cast<int>(length);
      if (mapping)
        lua_createtable(L, 0, count);
      else
        lua_createtable(L, count, 0);
      int table = lua_gettop(L);
      for (int i = 1; i <= count; ++i) {
        if (mapping) {
          Restore(L, reader, depth + 1);
          // lua_rawset raises a Lua error on a nil key, so one is refused before its value is
          // read. A nil value is accepted and leaves the key absent; a repeated key keeps the
          // later value.
          if (lua_isnil(L, -1)) throw PacketError("mixed mapping key is nil.\n");
          Restore(L, reader, depth + 1);
          lua_rawset(L, table);
        } else {
          Restore(L, reader, depth + 1);
          lua_rawseti(L, table, i);
        }
      }
      return;
    }
    default:
      throw PacketError(kUnknownType);
  }
}

}  // namespace GameHost
