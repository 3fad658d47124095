#pragma once
// Converters of Lua values kept or viewed as they are: LuaValue (a view during the call)
// and the references LuaRef, LuaTable, LuaFunction and LuaCallback.
#include <optional>
#include <string>

#include "binding/ConvertCore.h"
#include "binding/Ref.h"

namespace binding {

// Any Lua value passed as an argument: a view valid during the call.
struct LuaValue {
  lua_State* L = nullptr;
  int index = 0;
  int Type() const { return L ? lua_type(L, index) : LUA_TNONE; }
  bool IsNil() const { return Type() <= LUA_TNIL; }
  // Number (also a numeric string, as Lua converts it); nullopt otherwise.
  std::optional<double> Number() const;
  // Strings and numbers as text; nullopt for other kinds.
  std::optional<std::string> String() const;
  bool Truthy() const { return L && lua_toboolean(L, index); }
  LuaRef Ref() const { return LuaRef::FromStack(L, index); }
  template <class T> std::optional<T> As() const;
};

template <>
struct Converter<LuaValue> : detail::ValueConverter<LuaValue> {
  static std::string Name(lua_State*) { return "any"; }
  static Match Test(lua_State*, int) { return Match::Exact; }
  static bool Get(lua_State* L, int i, LuaValue& out, std::string&) {
    out = {L, detail::AbsIndex(L, i)};
    return true;
  }
  static void Push(lua_State* L, const LuaValue& v) {
    if (v.L) lua_pushvalue(L, v.index); else lua_pushnil(L);
  }
};

namespace detail {
// References: an exact kind, or nil (loose) for an empty reference.
template <class R, int Kind>
struct RefConverter : ValueConverter<R> {
  static Match Test(lua_State* L, int i) {
    int t = lua_type(L, i);
    if (Kind == LUA_TNONE || t == Kind) return Match::Exact;
    return t <= LUA_TNIL ? Match::Loose : Match::None;
  }
  static bool Get(lua_State* L, int i, R& out, std::string&) {
    if (Test(L, i) == Match::None) return false;
    out = R::FromStack(L, i);
    return true;
  }
  static void Push(lua_State* L, const R& v) { v.Push(L); }
};
}  // namespace detail

template <>
struct Converter<LuaRef> : detail::RefConverter<LuaRef, LUA_TNONE> {
  static std::string Name(lua_State*) { return "any"; }
};
template <>
struct Converter<LuaTable> : detail::RefConverter<LuaTable, LUA_TTABLE> {
  static std::string Name(lua_State*) { return "table"; }
};
template <>
struct Converter<LuaFunction> : detail::RefConverter<LuaFunction, LUA_TFUNCTION> {
  static std::string Name(lua_State*) { return "function"; }
};
template <>
struct Converter<LuaCallback> : detail::RefConverter<LuaCallback, LUA_TFUNCTION> {
  static std::string Name(lua_State*) { return "function"; }
};

}  // namespace binding
