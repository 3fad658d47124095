#pragma once
// Conversions between Lua values and C++ values: binding::Converter<T>.
//
// What each C++ type accepts from Lua (Exact / Loose matches drive overload choice:
// an overload whose arguments all match exactly wins over one that needs a loose match):
//   bool                      boolean
//   integers (all widths)     number, truncated toward zero, range-checked
//                             ("3000000000 is out of range for int32"); a numeric string
//                             (loose, as Lua's own functions accept it); LuaJIT
//                             int64_t/uint64_t cdata (1LL, 1ULL). Results are pushed as
//                             Lua numbers (exact up to 2^53).
//   float, double             number; a numeric string (loose)
//   std::string, string_view  string; number (loose, Lua's number-to-text form)
//   const char*               as string, and nil (loose) giving nullptr
//   Bytes, std::vector<uint8_t>  byte array userdata or Lua string; results are byte arrays
//   std::vector<T>            array table 1..#t, each element as T; results: new table
//   std::map / unordered_map  a table's pairs, keys and values converted; results: new table
//   std::optional<T>          nil or a missing trailing argument -> nullopt; else as T
//   glm::vec2/vec3/vec4       table {x=,y=[,z=][,w=]} (missing fields read 0); results: new table
//   glm::quat                 table {x=,y=,z=,w=}
//   Color                     table {r=,g=,b=,a=} (0..1, missing a reads 1)
//   LuaValue                  anything: a view of the argument during the call
//   LuaRef                    anything (kept in the registry)
//   LuaTable / LuaFunction / LuaCallback   table / function; nil (loose) gives an empty ref
//   C++ enumerations bound with Enum<E>    their enumeration values; numbers (loose)
//   EnumValue                 a value of any enumeration; numbers (loose)
//   bound classes: T&, const T&, T   an instance of T or a derived class (not nil)
//                  T*, std::shared_ptr<T>   the same, or nil -> nullptr; a destroyed
//                                           engine object also reads as nullptr
//   results: std::shared_ptr<T> (null or destroyed -> nil), T* / T& of engine objects,
//            ScriptOwned<T> (an engine object the script's reference keeps alive),
//            T by value for value classes (copied into a Lua-owned object),
//            std::tuple<...> for several results.
//
// Each kind has its own header below; this one includes them all and adds several
// results, Push and Read.
#include <optional>
#include <string>
#include <tuple>

#include <lua.hpp>

#include "binding/ConvertBytes.h"
#include "binding/ConvertContainers.h"
#include "binding/ConvertCore.h"
#include "binding/ConvertEnums.h"
#include "binding/ConvertObjects.h"
#include "binding/ConvertRecords.h"
#include "binding/ConvertRefs.h"
#include "binding/ConvertScalars.h"
#include "binding/ObjectBox.h"

namespace binding {

// ---- several results ----
template <class... T>
struct Converter<std::tuple<T...>> {
  static constexpr int kCount = sizeof...(T);
  static void Push(lua_State* L, const std::tuple<T...>& v) {
    std::apply([L](const auto&... item) { (ConverterOf<decltype(item)>::Push(L, item), ...); }, v);
  }
};

template <class T>
struct ResultCount {
  static constexpr int value = 1;
};
template <class... T>
struct ResultCount<std::tuple<T...>> {
  static constexpr int value = sizeof...(T);
};

// Pushes `v` with its converter.
template <class T>
void Push(lua_State* L, const T& v) {
  if constexpr (std::is_array_v<T>) {
    ConverterOf<const std::remove_extent_t<T>*>::Push(L, v);
  } else {
    ConverterOf<T>::Push(L, v);
  }
}

// Reads the value at `index` as T; nullopt with `error` set when it does not convert.
template <class T>
std::optional<T> Read(lua_State* L, int index, std::string* error = nullptr) {
  typename ConverterOf<T>::Stored stored{};
  std::string why;
  if (ConverterOf<T>::Get(L, index, stored, why)) return T(ConverterOf<T>::Pass(stored));
  if (error) *error = why.empty() ? ConverterOf<T>::Name(L) + " expected, got " + KindName(L, index) : why;
  return std::nullopt;
}

template <class T>
std::optional<T> LuaValue::As() const {
  return L ? Read<T>(L, index) : std::nullopt;
}

}  // namespace binding
