/*
 * Turns Lua stack values into range-checked integers or text for packets, and received bytes into
 * Lua strings. Both conversions from Lua switch on the value's type and leave boxed 64-bit
 * integers to the default branch, where Cdata64 tells signed from unsigned. Integers travel as
 * __int128 so that the full int64 and uint64 ranges fit one type and can be compared without
 * wrapping. Values that cannot be converted end in Fail, which throws.
 */
#include "packet/ScriptValue.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/base/Format.h"
#include "packet/PacketDefine.h"
#include "packet/PacketHelper.h"
#include "util/Utf8Text.h"

namespace GameHost::ScriptValue {

namespace {

[[noreturn]] void Fail(const Context& what, std::string_view reason) {
  const char* type = PacketHelper::TypeName(what.type);
  if (what.member.empty()) throw PacketError(engine::Format("Bad {0} value: {1}.", type, reason));
  throw PacketError(engine::Format("Bad value for member {0} ({1}): {2}.", what.member, type, reason));
}

// The standard to_string has no __int128 overload. Digits come out lowest first and are put in
// front one by one; the loop runs once even for 0, which gives "0".
std::string Decimal(__int128 v) {
  if (v < 0) return "-" + Decimal(-v);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v);
  return digits;
}

// A decimal integer with optional surrounding white space and sign. `number` is the
// text without the white space; `huge` tells a value too long to hold exactly (and so
// out of every range).
bool ParseDecimal(std::string_view s, __int128& out, std::string_view& number, bool& huge) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  number = s;
  huge = false;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Catches blank text and a sign with nothing after it.
  if (s.empty()) return false;
  __int128 v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // Beyond 2^100 the exact value no longer matters: it is out of every range.
    if (v < (static_cast<__int128>(1) << 100)) v = v * 10 + (c - '0');
    else huge = true;
  }
  out = negative ? -v : v;
  return true;
}

}  // namespace

void Install(lua_State* L) {
  std::string error;
  if (!binding::InstallInt64(L, &error)) throw PacketError("64-bit integer support needs LuaJIT's ffi: " + error);
}

__int128 ToInteger(lua_State* L, int idx, __int128 min, __int128 max, const Context& what) {
  __int128 v = 0;
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL:
      break;
    case LUA_TBOOLEAN:
      v = lua_toboolean(L, idx) ? 1 : 0;
      break;
    case LUA_TNUMBER: {
      double x = lua_tonumber(L, idx);
      if (std::isnan(x)) Fail(what, "NaN is not an integer");
      double r = std::nearbyint(x);  // the default rounding: halves to even
      // The bounds are -2^64 and 2^64. Infinity and larger doubles have to be stopped before the
      // cast, which is undefined for values __int128 cannot hold.
      if (!(r >= -18446744073709551616.0 && r < 18446744073709551616.0))
        Fail(what, engine::FormatValue(x) + " is out of range");
      v = static_cast<__int128>(r);
      // The range applies to the rounded value: with a maximum of 255, 255.4 passes as 255, while
      // 255.5 rounds to 256 and fails. The message quotes the number as the script gave it, which
      // is why this case does not use the common check at the end.
      if (v < min || v > max) Fail(what, engine::FormatValue(x) + " is out of range");
      return v;
    }
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, idx, &n);
      std::string_view number;
      bool huge = false;
      if (!ParseDecimal({s, n}, v, number, huge)) Fail(what, "\"" + std::string(s, n) + "\" is not an integer");
      // `number` is quoted instead of the full string, so surrounding white space stays out of the
      // message.
      if (huge) Fail(what, std::string(number) + " is out of range");
      break;
    }
    default: {
      uint64_t bits = 0;
      switch (Cdata64(L, idx, bits)) {
        // The signed cast makes all one bits -1; the unsigned case below keeps the same bits as
        // 18446744073709551615.
        case CdataKind::Int64: v = static_cast<int64_t>(bits); break;
        case CdataKind::Uint64: v = bits; break;
        case CdataKind::Other:
          Fail(what, std::string("a ") + luaL_typename(L, idx) + " value is not an integer");
      }
    }
  }
  if (v < min || v > max) Fail(what, Decimal(v) + " is out of range");
  return v;
}

std::string_view ToText(lua_State* L, int idx, const Context& what) {
  static std::string scratch;  // the returned view's storage, reused by every call
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL:
      return {};
    case LUA_TBOOLEAN:
      return lua_toboolean(L, idx) ? "True" : "False";
    case LUA_TNUMBER:
      scratch = engine::FormatValue(lua_tonumber(L, idx));
      return scratch;
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, idx, &n);
      std::string_view text(s, n);
      // Valid text is returned without a copy. The view then points into Lua's own string, so the
      // value must stay reachable, for example on the stack, while the view is in use.
      if (Utf8::IsValid(text)) return text;
      scratch = Utf8::Sanitized(text);
      return scratch;
    }
    default: {
      uint64_t bits = 0;
      switch (Cdata64(L, idx, bits)) {
        case CdataKind::Int64: scratch = std::to_string(static_cast<int64_t>(bits)); return scratch;
        case CdataKind::Uint64: scratch = std::to_string(bits); return scratch;
        case CdataKind::Other: break;
      }
      Fail(what, std::string("a ") + luaL_typename(L, idx) + " value has no text form");
    }
  }
}

void PushText(lua_State* L, std::span<const uint8_t> bytes) {
  if (Utf8::IsValid(bytes)) {
    lua_pushlstring(L, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return;
  }
  // This buffer is separate from the one in ToText, so pushing text does not disturb a view ToText
  // has returned.
  static std::string scratch;
  // AppendSanitized adds to the string, so text from the previous call has to go first.
  scratch.clear();
  Utf8::AppendSanitized(scratch, bytes);
  lua_pushlstring(L, scratch.data(), scratch.size());
}

}  // namespace GameHost::ScriptValue
