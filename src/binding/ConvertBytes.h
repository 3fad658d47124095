/*
 * Carries raw bytes between Lua and C++ in two forms: Bytes, a span that TryGetBytes fills without
 * copying, and std::vector<uint8_t>, which reads through the same call and then copies. Both
 * accept the same Lua values, because the vector's Test forwards to the one for Bytes, and both go
 * back to Lua through PushBytes.
 */
#pragma once
// Converters of byte arrays: Bytes (a view during the call) and std::vector<uint8_t>.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binding/ByteArray.h"
#include "binding/ConvertCore.h"

namespace binding {

// Read-only view of bytes passed from Lua (byte array or string); valid during the call.
struct Bytes {
  std::span<const uint8_t> data;
  size_t size() const { return data.size(); }
  const uint8_t* begin() const { return data.data(); }
  const uint8_t* end() const { return data.data() + data.size(); }
  std::string_view view() const { return {reinterpret_cast<const char*>(data.data()), data.size()}; }
  // Owned copy, for code that keeps the bytes after the call has ended.
  std::vector<uint8_t> ToVector() const { return {data.begin(), data.end()}; }
};

template <>
struct Converter<Bytes> : detail::ValueConverter<Bytes> {
  static std::string Name(lua_State*) { return "bytes"; }
  static Match Test(lua_State* L, int i) {
    return (lua_type(L, i) == LUA_TSTRING || IsBytes(L, i)) ? Match::Exact : Match::None;
  }
  static bool Get(lua_State* L, int i, Bytes& out, std::string&) { return TryGetBytes(L, i, out.data); }
  static void Push(lua_State* L, const Bytes& v) { PushBytes(L, v.data); }
};

// A full specialisation, so it wins over the table converter for std::vector<T>: a vector of
// uint8_t is not read from a table such as {1, 2}.
template <>
struct Converter<std::vector<uint8_t>> : detail::ValueConverter<std::vector<uint8_t>> {
  static std::string Name(lua_State*) { return "bytes"; }
  static Match Test(lua_State* L, int i) { return Converter<Bytes>::Test(L, i); }
  static bool Get(lua_State* L, int i, std::vector<uint8_t>& out, std::string&) {
    std::span<const uint8_t> s;
    if (!TryGetBytes(L, i, s)) return false;
    out.assign(s.begin(), s.end());
    return true;
  }
  static void Push(lua_State* L, const std::vector<uint8_t>& v) { PushBytes(L, std::span<const uint8_t>(v)); }
};

}  // namespace binding
