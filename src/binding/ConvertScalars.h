/*
 * Turns Lua booleans, numbers and strings into C++ scalars and text, and back. Test ranks a value
 * for overload choice; Get converts it and leaves error empty for a wrong kind, so that the caller
 * words the message. Integers take an inline path for numbers that fit and fall back to GetSlow
 * for the rest. The text converters share TestText and ReadText but differ in ownership:
 * std::string copies, while string_view and const char* point into Lua's memory.
 */
#pragma once
// Converters of booleans, numbers and text.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "binding/ConvertCore.h"

namespace binding {

namespace detail {

// Reads an integer argument as int64 (or uint64 when it does not fit); false with
// `error` set for a non-finite number, false with it empty for a wrong kind.
bool ReadInteger(lua_State* L, int index, int64_t& s, uint64_t& u, bool& isUnsigned, std::string& error,
                 const char* typeName);
bool IsInt64Cdata(lua_State* L, int index);
std::string OutOfRange(lua_State* L, int index, const char* typeName);
std::string IntegerName(bool isSigned, size_t size);

}  // namespace detail

template <>
struct Converter<bool> : detail::ValueConverter<bool> {
  static std::string Name(lua_State*) { return "bool"; }
  static Match Test(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN ? Match::Exact : Match::None; }
  static bool Get(lua_State* L, int i, bool& out, std::string&) {
    // lua_toboolean accepts any value, so the kind is checked first; 0 and nil are refused here,
    // not converted.
    if (lua_type(L, i) != LUA_TBOOLEAN) return false;
    out = lua_toboolean(L, i) != 0;
    return true;
  }
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
};

namespace detail {
// Numbers, numeric strings (loose, as Lua's own functions accept them) and, for
// integers, int64/uint64 cdata.
Match TestNumber(lua_State* L, int i, bool integer);
}  // namespace detail

// char is an integral type too, so it is read as a number and not as a letter.
template <class T>
struct Converter<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> : detail::ValueConverter<T> {
  static std::string Name(lua_State*) { return detail::IntegerName(std::is_signed_v<T>, sizeof(T)); }
  static Match Test(lua_State* L, int i) { return detail::TestNumber(L, i, true); }
  [[gnu::always_inline]] static bool Get(lua_State* L, int i, T& out, std::string& error) {
    int isNumber;  // always set by lua_tonumberx
    lua_Number d = lua_tonumberx(L, i, &isNumber);
    // The range is tested on the double, since casting an out-of-range double to an integer is
    // undefined. The upper limit is exclusive so that a fraction above the maximum still truncates
    // into range: for int32 it is 2147483648, so 2147483647.5 gives 2147483647. For int64 the
    // maximum already rounds to 2^63 as a double, and adding 1.0 leaves it there. NaN fails both
    // comparisons.
    if (isNumber && d >= static_cast<lua_Number>(std::numeric_limits<T>::min()) &&
        d < static_cast<lua_Number>(std::numeric_limits<T>::max()) + 1.0) {
      out = static_cast<T>(d);
      return true;
    }
    return GetSlow(L, i, out, error);
  }
  [[gnu::noinline, gnu::cold]] static bool GetSlow(lua_State* L, int i, T& out, std::string& error) {
    int64_t s = 0;
    uint64_t u = 0;
    bool isUnsigned = false;
    if (!detail::ReadInteger(L, i, s, u, isUnsigned, error, Name(L).c_str())) return false;
    // Signed and unsigned readings are compared separately because a cast could wrap: for uint64,
    // -1 would become the maximum and pass, so s >= 0 is tested first.
    if (isUnsigned ? u <= static_cast<uint64_t>(std::numeric_limits<T>::max())
                   : (std::is_signed_v<T> ? (s >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                                             s <= static_cast<int64_t>(std::numeric_limits<T>::max()))
                                          : (s >= 0 && static_cast<uint64_t>(s) <= std::numeric_limits<T>::max()))) {
      out = isUnsigned ? static_cast<T>(u) : static_cast<T>(s);
      return true;
    }
    // A value was read but does not fit; setting error tells this apart from a wrong kind.
    error = detail::OutOfRange(L, i, Name(L).c_str());
    return false;
  }
  // Lua numbers are doubles, so integers beyond 2^53 can be rounded: 9007199254740993 is pushed as
  // 9007199254740992.
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

template <class T>
struct Converter<T, std::enable_if_t<std::is_floating_point_v<T>>> : detail::ValueConverter<T> {
  static std::string Name(lua_State*) { return sizeof(T) == 4 ? "float" : "double"; }
  static Match Test(lua_State* L, int i) { return detail::TestNumber(L, i, false); }
  [[gnu::always_inline]] static bool Get(lua_State* L, int i, T& out, std::string&) {
    int isNumber;
    lua_Number d = lua_tonumberx(L, i, &isNumber);
    // Written on failure too, when lua_tonumberx returns 0, so out means nothing unless the result
    // is true.
    out = static_cast<T>(d);
    return isNumber != 0;
  }
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

namespace detail {
inline Match TestText(lua_State* L, int i) {
  int t = lua_type(L, i);
  return t == LUA_TSTRING ? Match::Exact : t == LUA_TNUMBER ? Match::Loose : Match::None;
}
// lua_tolstring replaces a number in its stack slot with a string, which is why the map converter
// reads keys from a copy. The returned pointer stays valid while Lua still holds that string. n is
// not written when the result is null.
inline const char* ReadText(lua_State* L, int i, size_t& n) {
  int t = lua_type(L, i);
  return (t == LUA_TSTRING || t == LUA_TNUMBER) ? lua_tolstring(L, i, &n) : nullptr;
}
}  // namespace detail

template <>
struct Converter<std::string> : detail::ValueConverter<std::string> {
  static std::string Name(lua_State*) { return "string"; }
  static Match Test(lua_State* L, int i) { return detail::TestText(L, i); }
  static bool Get(lua_State* L, int i, std::string& out, std::string&) {
    size_t n = 0;
    const char* s = detail::ReadText(L, i, n);
    if (!s) return false;
    // The explicit length keeps zero bytes inside the string.
    out.assign(s, n);
    return true;
  }
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Converter<std::string_view> : detail::ValueConverter<std::string_view> {
  static std::string Name(lua_State*) { return "string"; }
  static Match Test(lua_State* L, int i) { return detail::TestText(L, i); }
  static bool Get(lua_State* L, int i, std::string_view& out, std::string&) {
    size_t n = 0;
    const char* s = detail::ReadText(L, i, n);
    if (!s) return false;
    // No copy is made, so the view must not outlive the Lua string.
    out = {s, n};
    return true;
  }
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Converter<const char*> : detail::ValueConverter<const char*> {
  static std::string Name(lua_State*) { return "string"; }
  // nil ranks only as loose, so an overload that matches nil exactly, such as one taking
  // std::optional<T>, is preferred.
  static Match Test(lua_State* L, int i) { return lua_isnoneornil(L, i) ? Match::Loose : detail::TestText(L, i); }
  static bool Get(lua_State* L, int i, const char*& out, std::string&) {
    if (lua_isnoneornil(L, i)) {
      out = nullptr;
      return true;
    }
    size_t n = 0;
    // The length is dropped, so C code sees the text end at its first zero byte.
    out = detail::ReadText(L, i, n);
    return out != nullptr;
  }
  static void Push(lua_State* L, const char* v) {
    if (v) lua_pushstring(L, v); else lua_pushnil(L);
  }
};
// Stored is still const char*, so Pass hands out a pointer to const here as well.
template <>
struct Converter<char*> : Converter<const char*> {};

}  // namespace binding
