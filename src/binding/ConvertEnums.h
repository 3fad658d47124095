#pragma once
// Converters of C++ enumerations bound with binding::Enum<E>, and of EnumValue.
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "binding/ConvertCore.h"
#include "binding/ObjectBox.h"

namespace binding {

// A value of some enumeration, with the enumeration it came from (null for a number).
struct EnumValue {
  int64_t value = 0;
  const EnumInfo* info = nullptr;
};

// C++ enumerations (bound with binding::Enum<E>).
namespace detail {
std::string EnumName(lua_State* L, const std::type_info& type);
// Reads an enumeration value of `type` (any enumeration when null) or a number.
Match TestEnum(lua_State* L, int i, const std::type_info* type);
bool ReadEnum(lua_State* L, int i, const std::type_info* type, int64_t& value, const EnumInfo** info);
void PushEnumValue(lua_State* L, const std::type_info& type, int64_t value);
}  // namespace detail

template <class E>
struct Converter<E, std::enable_if_t<std::is_enum_v<E>>> : detail::ValueConverter<E> {
  static std::string Name(lua_State* L) { return detail::EnumName(L, typeid(E)); }
  static Match Test(lua_State* L, int i) { return detail::TestEnum(L, i, &typeid(E)); }
  static bool Get(lua_State* L, int i, E& out, std::string&) {
    int64_t v = 0;
    if (!detail::ReadEnum(L, i, &typeid(E), v, nullptr)) return false;
    out = static_cast<E>(v);
    return true;
  }
  static void Push(lua_State* L, E v) { detail::PushEnumValue(L, typeid(E), static_cast<int64_t>(v)); }
};

template <>
struct Converter<EnumValue> : detail::ValueConverter<EnumValue> {
  static std::string Name(lua_State*) { return "enumeration value"; }
  static Match Test(lua_State* L, int i) { return detail::TestEnum(L, i, nullptr); }
  static bool Get(lua_State* L, int i, EnumValue& out, std::string&) {
    out.info = nullptr;
    return detail::ReadEnum(L, i, nullptr, out.value, &out.info);
  }
  static void Push(lua_State* L, const EnumValue& v) {
    if (v.info) PushEnum(L, v.info, v.value); else lua_pushnumber(L, static_cast<lua_Number>(v.value));
  }
};

}  // namespace binding
