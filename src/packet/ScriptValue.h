#pragma once
// Conversions between script values and packet values: the integer rules of the
// codec, the text form of values in string members, and LuaJIT's boxed 64-bit
// integers.
//
// 64-bit integers. Scripts receive int64 and uint64 members as LuaJIT int64_t cdata
// (binding/Int64.h), a uint64 as its bit pattern, so every 64-bit value keeps all its
// bits. Scripts may hand back int64_t or uint64_t cdata, numbers or decimal strings.
#include <cstdint>
#include <span>
#include <string_view>

#include <lua.hpp>

#include "binding/Int64.h"

namespace GameHost::ScriptValue {

// Names the value in error messages: "member zone (uint32)" or "mixed value".
struct Context {
  std::string_view member;
  int32_t type;  // a PACKET_DEFINE_TYPE
};

// Creates the 64-bit integer helpers of a state (idempotent; also done on first use);
// fails with a PacketError when LuaJIT has no ffi.
void Install(lua_State* L);

using binding::Cdata64;
using binding::CdataKind;
using binding::PushInt64;

// The integer value of the script value at `idx`: nil 0, booleans 1 and 0, numbers
// rounded to the nearest integer (halves to even), decimal strings, 64-bit cdata.
// Anything else, a value outside [min, max], and a string that is no integer fail
// with a PacketError.
__int128 ToInteger(lua_State* L, int idx, __int128 min, __int128 max, const Context& what);

// The same for ranges within int64, with a fast path for numbers that are integers.
inline int64_t ToInt64(lua_State* L, int idx, int64_t min, int64_t max, const Context& what) {
  if (lua_type(L, idx) == LUA_TNUMBER) {
    double x = lua_tonumber(L, idx);
    if (x >= -9.2e18 && x <= 9.2e18) {
      auto i = static_cast<int64_t>(x);
      if (static_cast<double>(i) == x && i >= min && i <= max) return i;
    }
  }
  return static_cast<int64_t>(ToInteger(L, idx, min, max, what));
}

// The text written for the value at `idx` into a string member: nil gives "", a
// number its general form with up to 15 significant digits, a boolean True or False,
// a string itself (invalid UTF-8 replaced), a 64-bit cdata its decimal digits. The
// view stays valid until the next call.
std::string_view ToText(lua_State* L, int idx, const Context& what);

// Pushes received text as a Lua string, invalid UTF-8 replaced by U+FFFD.
void PushText(lua_State* L, std::span<const uint8_t> bytes);

}  // namespace GameHost::ScriptValue
