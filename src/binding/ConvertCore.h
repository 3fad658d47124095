#pragma once
// What a converter is: binding::Converter<T> for each C++ type, the match kinds that
// drive overload choice, and the base of the converters of plain values.
//
// A Converter specialisation provides:
//   using Stored = ...;                        storage of an argument during a call
//   static decltype(auto) Pass(Stored&);       what is handed to the C++ function
//   static std::string Name(lua_State*);       kind shown in messages ("int32")
//   static Match Test(lua_State*, int index);  kind test for overload choice
//   static bool Get(lua_State*, int index, Stored& out, std::string& error);
//       false with `error` empty: wrong kind; false with `error` set: a bad value.
//       `error` arrives empty; set it only when returning false.
//   static void Push(lua_State*, const T&);    results and call arguments
// Get and Test must not raise Lua errors (they run with C++ objects alive).
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include <lua.hpp>

namespace binding {

enum class Match : uint8_t { None = 0, Loose = 1, Exact = 2 };

template <class T>
struct ObjectConverter;

// The primary template converts bound classes (ObjectConverter below); the other kinds
// are specialisations.
template <class T, class Enable = void>
struct Converter : ObjectConverter<T> {};

template <class T>
using ConverterOf = Converter<std::remove_cvref_t<T>>;

namespace detail {
// Error text of the value being converted (an argument, a result). One per thread instead
// of a local in every call; empty between calls (whoever reads it clears it).
inline std::string& ScratchError() {
  static thread_local std::string text;
  return text;
}

inline int AbsIndex(lua_State* L, int index) {
  return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(L) + index + 1 : index;
}

template <class T>
struct ValueConverter {
  using Stored = T;
  static T&& Pass(T& v) { return std::move(v); }
};

}  // namespace detail

}  // namespace binding
