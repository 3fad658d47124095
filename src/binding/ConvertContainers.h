/*
 * Converts Lua tables to C++ vectors and maps and nil to an empty optional, by calling the
 * converter of the element type for each item. Get reads an item into that converter's Stored,
 * then hands Pass(item) to the container, so nested types such as a list of maps work by
 * recursion. Items travel over the Lua stack, and each Get leaves the stack at the height it
 * found, on failure too. A failed Get may leave the container partly filled.
 */
#pragma once
// Converters of containers: std::vector<T> (array tables), maps (a table's pairs) and
// std::optional<T>.
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "binding/ConvertBytes.h"
#include "binding/ConvertCore.h"
#include "binding/ObjectBox.h"

namespace binding {

template <class T>
struct Converter<std::vector<T>> : detail::ValueConverter<std::vector<T>> {
  static std::string Name(lua_State* L) { return "list of " + ConverterOf<T>::Name(L); }
  static Match Test(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE ? Match::Exact : Match::None; }
  static bool Get(lua_State* L, int i, std::vector<T>& out, std::string& error) {
    if (lua_type(L, i) != LUA_TTABLE) return false;
    // The loop pushes items, which would shift a relative index: with three values on the stack,
    // -1 becomes 3 and keeps naming the table.
    i = detail::AbsIndex(L, i);
    size_t n = lua_objlen(L, i);
    out.clear();
    out.reserve(n);
    for (size_t k = 1; k <= n; ++k) {
      // Raw access runs no metamethods, so it cannot raise a Lua error while C++ objects are
      // alive.
      lua_rawgeti(L, i, static_cast<int>(k));
      typename ConverterOf<T>::Stored item{};
      bool ok = ConverterOf<T>::Get(L, -1, item, error);
      if (!ok) {
        // The kind is read before the pop, while the element is still at -1. The prefix added
        // below nests, so a bad value in a list of lists reads "element 3: element 1: ...".
        std::string kind = KindName(L, -1);
        lua_pop(L, 1);
        error = "element " + std::to_string(k) + ": " +
                (error.empty() ? ConverterOf<T>::Name(L) + " expected, got " + kind : error);
        return false;
      }
      lua_pop(L, 1);
      out.push_back(ConverterOf<T>::Pass(item));
    }
    return true;
  }
  static void Push(lua_State* L, const std::vector<T>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t k = 0; k < v.size(); ++k) {
      ConverterOf<T>::Push(L, v[k]);
      lua_rawseti(L, -2, static_cast<int>(k + 1));
    }
  }
};

// Maps: a table's pairs, keys and values converted (all of them must convert).
template <class M>
struct MapConverter : detail::ValueConverter<M> {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  static std::string Name(lua_State* L) { return "map of " + ConverterOf<K>::Name(L) + " to " + ConverterOf<V>::Name(L); }
  static Match Test(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE ? Match::Exact : Match::None; }
  static bool Get(lua_State* L, int i, M& out, std::string& error) {
    if (lua_type(L, i) != LUA_TTABLE) return false;
    i = detail::AbsIndex(L, i);
    out.clear();
    lua_pushnil(L);
    while (lua_next(L, i)) {
      typename ConverterOf<K>::Stored key{};
      typename ConverterOf<V>::Stored value{};
      // The key is converted from a copy: lua_next needs the original untouched.
      lua_pushvalue(L, -2);
      // The stack now holds the original key at -3, the value at -2 and the key's copy at -1. The
      // value is tried only if the key converted, so error describes the first failure.
      bool keyOk = ConverterOf<K>::Get(L, -1, key, error);
      bool valueOk = keyOk && ConverterOf<V>::Get(L, -2, value, error);
      if (!keyOk || !valueOk) {
        if (error.empty()) {
          int at = keyOk ? -2 : -1;
          error = std::string(keyOk ? "value" : "key") + ": " +
                  (keyOk ? ConverterOf<V>::Name(L) : ConverterOf<K>::Name(L)) + " expected, got " + KindName(L, at);
        }
        // Drops the copy, the value and the original key, as the traversal ends here.
        lua_pop(L, 3);
        return false;
      }
      // Drops the copy and the value but leaves the original key on top, from which lua_next
      // continues.
      lua_pop(L, 2);
      // emplace keeps the entry already there when two Lua keys convert to the same C++ key: with
      // int keys, 1 and 1.5 both give 1, and the one visited first stays.
      out.emplace(ConverterOf<K>::Pass(key), ConverterOf<V>::Pass(value));
    }
    return true;
  }
  static void Push(lua_State* L, const M& m) {
    lua_createtable(L, 0, static_cast<int>(m.size()));
    for (const auto& [k, v] : m) {
      ConverterOf<K>::Push(L, k);
      ConverterOf<V>::Push(L, v);
      lua_rawset(L, -3);
    }
  }
};
template <class K, class V, class C, class A>
struct Converter<std::map<K, V, C, A>> : MapConverter<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Converter<std::unordered_map<K, V, H, E, A>> : MapConverter<std::unordered_map<K, V, H, E, A>> {};

template <class T>
struct Converter<std::optional<T>> : detail::ValueConverter<std::optional<T>> {
  static std::string Name(lua_State* L) { return ConverterOf<T>::Name(L) + "?"; }
  static Match Test(lua_State* L, int i) { return lua_isnoneornil(L, i) ? Match::Exact : ConverterOf<T>::Test(L, i); }
  static bool Get(lua_State* L, int i, std::optional<T>& out, std::string& error) {
    // Covers nil and an index past the last argument. A value of the wrong kind still fails below
    // and does not turn into nullopt.
    if (lua_isnoneornil(L, i)) {
      out.reset();
      return true;
    }
    typename ConverterOf<T>::Stored item{};
    if (!ConverterOf<T>::Get(L, i, item, error)) return false;
    out.emplace(ConverterOf<T>::Pass(item));
    return true;
  }
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v) ConverterOf<T>::Push(L, *v); else lua_pushnil(L);
  }
};

}  // namespace binding
