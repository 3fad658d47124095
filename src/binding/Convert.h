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
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <type_traits>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <lua.hpp>

#include "binding/ByteArray.h"
#include "binding/ObjectBox.h"
#include "binding/Ref.h"

namespace binding {

enum class Match : uint8_t { None = 0, Loose = 1, Exact = 2 };

// Read-only view of bytes passed from Lua (byte array or string); valid during the call.
struct Bytes {
  std::span<const uint8_t> data;
  size_t size() const { return data.size(); }
  const uint8_t* begin() const { return data.data(); }
  const uint8_t* end() const { return data.data() + data.size(); }
  std::string_view view() const { return {reinterpret_cast<const char*>(data.data()), data.size()}; }
  std::vector<uint8_t> ToVector() const { return {data.begin(), data.end()}; }
};

// RGBA colour, components 0..1.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Color&) const = default;
};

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

// A value of some enumeration, with the enumeration it came from (null for a number).
struct EnumValue {
  int64_t value = 0;
  const EnumInfo* info = nullptr;
};

template <class T>
struct ObjectConverter;

// The primary template converts bound classes (ObjectConverter below); the other kinds
// are specialisations.
template <class T, class Enable = void>
struct Converter : ObjectConverter<T> {};

template <class T>
using ConverterOf = Converter<std::remove_cvref_t<T>>;

namespace detail {

inline int AbsIndex(lua_State* L, int index) {
  return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(L) + index + 1 : index;
}

template <class T>
struct ValueConverter {
  using Stored = T;
  static T&& Pass(T& v) { return std::move(v); }
};

// Reads an integer argument as int64 (or uint64 when it does not fit); false with
// `error` set for a non-finite number, false with it empty for a wrong kind.
bool ReadInteger(lua_State* L, int index, int64_t& s, uint64_t& u, bool& isUnsigned, std::string& error,
                 const char* typeName);
bool IsInt64Cdata(lua_State* L, int index);
std::string OutOfRange(lua_State* L, int index, const char* typeName);
std::string IntegerName(bool isSigned, size_t size);

bool ReadFloatFields(lua_State* L, int index, const char* const* names, float* out, int n, const float* defaults,
                     std::string& error);
void PushFloatFields(lua_State* L, const char* const* names, const float* values, int n);

}  // namespace detail

template <>
struct Converter<bool> : detail::ValueConverter<bool> {
  static std::string Name(lua_State*) { return "bool"; }
  static Match Test(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN ? Match::Exact : Match::None; }
  static bool Get(lua_State* L, int i, bool& out, std::string&) {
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

template <class T>
struct Converter<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> : detail::ValueConverter<T> {
  static std::string Name(lua_State*) { return detail::IntegerName(std::is_signed_v<T>, sizeof(T)); }
  static Match Test(lua_State* L, int i) { return detail::TestNumber(L, i, true); }
  [[gnu::always_inline]] static bool Get(lua_State* L, int i, T& out, std::string& error) {
    int isNumber;  // always set by lua_tonumberx
    lua_Number d = lua_tonumberx(L, i, &isNumber);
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
    if (isUnsigned ? u <= static_cast<uint64_t>(std::numeric_limits<T>::max())
                   : (std::is_signed_v<T> ? (s >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                                             s <= static_cast<int64_t>(std::numeric_limits<T>::max()))
                                          : (s >= 0 && static_cast<uint64_t>(s) <= std::numeric_limits<T>::max()))) {
      out = isUnsigned ? static_cast<T>(u) : static_cast<T>(s);
      return true;
    }
    error = detail::OutOfRange(L, i, Name(L).c_str());
    return false;
  }
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

template <class T>
struct Converter<T, std::enable_if_t<std::is_floating_point_v<T>>> : detail::ValueConverter<T> {
  static std::string Name(lua_State*) { return sizeof(T) == 4 ? "float" : "double"; }
  static Match Test(lua_State* L, int i) { return detail::TestNumber(L, i, false); }
  [[gnu::always_inline]] static bool Get(lua_State* L, int i, T& out, std::string&) {
    int isNumber;
    lua_Number d = lua_tonumberx(L, i, &isNumber);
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
    out = {s, n};
    return true;
  }
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Converter<const char*> : detail::ValueConverter<const char*> {
  static std::string Name(lua_State*) { return "string"; }
  static Match Test(lua_State* L, int i) { return lua_isnoneornil(L, i) ? Match::Loose : detail::TestText(L, i); }
  static bool Get(lua_State* L, int i, const char*& out, std::string&) {
    if (lua_isnoneornil(L, i)) {
      out = nullptr;
      return true;
    }
    size_t n = 0;
    out = detail::ReadText(L, i, n);
    return out != nullptr;
  }
  static void Push(lua_State* L, const char* v) {
    if (v) lua_pushstring(L, v); else lua_pushnil(L);
  }
};
template <>
struct Converter<char*> : Converter<const char*> {};

template <>
struct Converter<Bytes> : detail::ValueConverter<Bytes> {
  static std::string Name(lua_State*) { return "bytes"; }
  static Match Test(lua_State* L, int i) {
    return (lua_type(L, i) == LUA_TSTRING || IsBytes(L, i)) ? Match::Exact : Match::None;
  }
  static bool Get(lua_State* L, int i, Bytes& out, std::string&) { return TryGetBytes(L, i, out.data); }
  static void Push(lua_State* L, const Bytes& v) { PushBytes(L, v.data); }
};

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

template <class T>
struct Converter<std::vector<T>> : detail::ValueConverter<std::vector<T>> {
  static std::string Name(lua_State* L) { return "list of " + ConverterOf<T>::Name(L); }
  static Match Test(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE ? Match::Exact : Match::None; }
  static bool Get(lua_State* L, int i, std::vector<T>& out, std::string& error) {
    if (lua_type(L, i) != LUA_TTABLE) return false;
    i = detail::AbsIndex(L, i);
    size_t n = lua_objlen(L, i);
    out.clear();
    out.reserve(n);
    for (size_t k = 1; k <= n; ++k) {
      lua_rawgeti(L, i, static_cast<int>(k));
      typename ConverterOf<T>::Stored item{};
      bool ok = ConverterOf<T>::Get(L, -1, item, error);
      if (!ok) {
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
      bool keyOk = ConverterOf<K>::Get(L, -1, key, error);
      bool valueOk = keyOk && ConverterOf<V>::Get(L, -2, value, error);
      if (!keyOk || !valueOk) {
        if (error.empty()) {
          int at = keyOk ? -2 : -1;
          error = std::string(keyOk ? "value" : "key") + ": " +
                  (keyOk ? ConverterOf<V>::Name(L) : ConverterOf<K>::Name(L)) + " expected, got " + KindName(L, at);
        }
        lua_pop(L, 3);
        return false;
      }
      lua_pop(L, 2);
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

// Float records as tables with named fields.
template <class T, int N>
struct FieldsConverter : detail::ValueConverter<T> {
  static Match Test(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE ? Match::Exact : Match::None; }
};

#define GH_BINDING_FLOAT_FIELDS(Type, TypeName, N, Defaults, ...)                                         \
  template <>                                                                                             \
  struct Converter<Type> : FieldsConverter<Type, N> {                                                     \
    static constexpr const char* kNames[N] = {__VA_ARGS__};                                               \
    static std::string Name(lua_State*) { return TypeName; }                                              \
    static bool Get(lua_State* L, int i, Type& out, std::string& error) {                                 \
      float v[N];                                                                                         \
      static constexpr float kDefaults[N] = Defaults;                                                     \
      if (!detail::ReadFloatFields(L, i, kNames, v, N, kDefaults, error)) return false;                   \
      out = Make(v);                                                                                      \
      return true;                                                                                        \
    }                                                                                                     \
    static void Push(lua_State* L, const Type& t) {                                                       \
      float v[N];                                                                                         \
      Split(t, v);                                                                                        \
      detail::PushFloatFields(L, kNames, v, N);                                                           \
    }                                                                                                     \
    static Type Make(const float* v);                                                                     \
    static void Split(const Type& t, float* v);                                                           \
  };

#define GH_BINDING_BRACED(...) {__VA_ARGS__}
GH_BINDING_FLOAT_FIELDS(glm::vec2, "Vector2", 2, GH_BINDING_BRACED(0, 0), "x", "y")
GH_BINDING_FLOAT_FIELDS(glm::vec3, "Vector3", 3, GH_BINDING_BRACED(0, 0, 0), "x", "y", "z")
GH_BINDING_FLOAT_FIELDS(glm::vec4, "Vector4", 4, GH_BINDING_BRACED(0, 0, 0, 0), "x", "y", "z", "w")
GH_BINDING_FLOAT_FIELDS(glm::quat, "Quaternion", 4, GH_BINDING_BRACED(0, 0, 0, 1), "x", "y", "z", "w")
GH_BINDING_FLOAT_FIELDS(Color, "Color", 4, GH_BINDING_BRACED(0, 0, 0, 1), "r", "g", "b", "a")
#undef GH_BINDING_BRACED
#undef GH_BINDING_FLOAT_FIELDS

inline glm::vec2 Converter<glm::vec2>::Make(const float* v) { return {v[0], v[1]}; }
inline void Converter<glm::vec2>::Split(const glm::vec2& t, float* v) { v[0] = t.x, v[1] = t.y; }
inline glm::vec3 Converter<glm::vec3>::Make(const float* v) { return {v[0], v[1], v[2]}; }
inline void Converter<glm::vec3>::Split(const glm::vec3& t, float* v) { v[0] = t.x, v[1] = t.y, v[2] = t.z; }
inline glm::vec4 Converter<glm::vec4>::Make(const float* v) { return {v[0], v[1], v[2], v[3]}; }
inline void Converter<glm::vec4>::Split(const glm::vec4& t, float* v) { v[0] = t.x, v[1] = t.y, v[2] = t.z, v[3] = t.w; }
inline glm::quat Converter<glm::quat>::Make(const float* v) { return glm::quat(v[3], v[0], v[1], v[2]); }
inline void Converter<glm::quat>::Split(const glm::quat& t, float* v) { v[0] = t.x, v[1] = t.y, v[2] = t.z, v[3] = t.w; }
inline Color Converter<Color>::Make(const float* v) { return {v[0], v[1], v[2], v[3]}; }
inline void Converter<Color>::Split(const Color& t, float* v) { v[0] = t.r, v[1] = t.g, v[2] = t.b, v[3] = t.a; }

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

// ---- bound classes ----

// Argument storage for an object: the pointer and, for engine objects, a strong
// reference that keeps the object alive during the call.
template <class T>
struct ObjectArg {
  T* ptr = nullptr;
  std::shared_ptr<engine::Object> keep;
};

namespace detail {
// Reads the object of class `type` at `i`. nullable: nil and destroyed objects give null.
// Returns false with `error` empty for a wrong kind, with it set for a destroyed object.
bool ReadObject(lua_State* L, int i, const std::type_info& type, bool nullable, void*& ptr,
                std::shared_ptr<engine::Object>* keep, Box** box, std::string& error);
Match TestObject(lua_State* L, int i, const std::type_info& type, bool nullable);

template <class T>
void PushObject(lua_State* L, const std::shared_ptr<T>& p, bool scriptOwned = false) {
  if (!p) {
    lua_pushnil(L);
    return;
  }
  if constexpr (std::is_base_of_v<engine::Object, T>) {
    if (p->IsDestroyed()) {
      lua_pushnil(L);
      return;
    }
    const ClassInfo* cls = FindClassByType(L, typeid(*p));
    void* ptr = nullptr;
    if (cls) {
      ptr = dynamic_cast<void*>(p.get());
    } else {
      cls = FindClassByType(L, typeid(T));
      ptr = const_cast<std::remove_const_t<T>*>(p.get());
    }
    if (!cls) ThrowNotRegistered(typeid(T));
    PushEngineBox(L, cls, ptr, std::const_pointer_cast<engine::Object>(std::static_pointer_cast<const engine::Object>(p)),
                  scriptOwned);
  } else {
    const ClassInfo* cls = nullptr;
    void* ptr = const_cast<std::remove_const_t<T>*>(p.get());
    const void* identity = ptr;
    if constexpr (std::is_polymorphic_v<T>) {
      identity = dynamic_cast<const void*>(p.get());
      cls = FindClassByType(L, typeid(*p));
      if (cls) ptr = const_cast<void*>(identity);
    }
    if (!cls) cls = FindClassByType(L, typeid(T));
    if (!cls) ThrowNotRegistered(typeid(T));
    PushSharedBox(L, cls, ptr, identity, std::const_pointer_cast<std::remove_const_t<T>>(p));
  }
}
}  // namespace detail

namespace detail {
// The object of a known Box as T (not nil); false with `error` set for a destroyed one.
template <class T>
bool ObjectFromBox(Box* box, ObjectArg<T>& out, std::string& error) {
  void* p = *box->cls->type == typeid(T) ? box->ptr : CastBox(box, typeid(T));
  if (!p) return false;
  if constexpr (std::is_base_of_v<engine::Object, T>) {
    if (box->kind == Box::Engine) {
      out.keep = box->weak.lock();
      if (!out.keep || out.keep->IsDestroyed()) {
        out.keep.reset();
        error = "the " + box->cls->fullName + " has been destroyed";
        return false;
      }
    }
  }
  if (!box->ptr) {
    error = "the " + box->cls->fullName + " is not constructed";
    return false;
  }
  out.ptr = static_cast<T*>(p);
  return true;
}
}  // namespace detail

// Converters that can read an object from a Box already known to be ours.
template <class C>
concept HasBoxPath = requires(Box* box, typename C::Stored& out, std::string& error) { C::FromBox(box, out, error); };

// T&, const T& and T by value: a non-nil instance.
template <class T>
struct ObjectConverter {
  static_assert(std::is_class_v<T>, "no binding::Converter for this type");
  using Stored = ObjectArg<T>;
  static T& Pass(Stored& s) { return *s.ptr; }
  static std::string Name(lua_State* L) { return ClassNameOf(L, typeid(T)); }
  static Match Test(lua_State* L, int i) { return detail::TestObject(L, i, typeid(T), false); }
  static bool FromBox(Box* box, Stored& out, std::string& error) { return detail::ObjectFromBox<T>(box, out, error); }
  static bool Get(lua_State* L, int i, Stored& out, std::string& error) {
    void* p = nullptr;
    if (!detail::ReadObject(L, i, typeid(T), false, p, std::is_base_of_v<engine::Object, T> ? &out.keep : nullptr,
                            nullptr, error))
      return false;
    out.ptr = static_cast<T*>(p);
    return true;
  }
  static void Push(lua_State* L, const T& v) {
    if constexpr (std::is_base_of_v<engine::Object, T>) {
      detail::PushObject(L, std::static_pointer_cast<const T>(v.weak_from_this().lock()));
    } else {
      detail::PushObject(L, std::make_shared<T>(v));
    }
  }
};

template <class T>
struct Converter<T*, std::enable_if_t<std::is_class_v<T>>> {
  using Stored = ObjectArg<T>;
  static T* Pass(Stored& s) { return s.ptr; }
  static std::string Name(lua_State* L) { return ClassNameOf(L, typeid(T)); }
  static Match Test(lua_State* L, int i) { return detail::TestObject(L, i, typeid(T), true); }
  static bool Get(lua_State* L, int i, Stored& out, std::string& error) {
    void* p = nullptr;
    if (!detail::ReadObject(L, i, typeid(T), true, p, std::is_base_of_v<engine::Object, T> ? &out.keep : nullptr,
                            nullptr, error))
      return false;
    out.ptr = static_cast<T*>(p);
    return true;
  }
  static void Push(lua_State* L, T* v) {
    static_assert(std::is_base_of_v<engine::Object, T>,
                  "raw pointers can be returned only for engine objects; return std::shared_ptr<T>");
    if (!v) {
      lua_pushnil(L);
      return;
    }
    detail::PushObject(L, std::static_pointer_cast<T>(v->weak_from_this().lock()));
  }
};

template <class T>
struct Converter<std::shared_ptr<T>> {
  using Stored = std::shared_ptr<T>;
  static std::shared_ptr<T>&& Pass(Stored& s) { return std::move(s); }
  static std::string Name(lua_State* L) { return ClassNameOf(L, typeid(T)); }
  static Match Test(lua_State* L, int i) { return detail::TestObject(L, i, typeid(T), true); }
  static bool Get(lua_State* L, int i, Stored& out, std::string& error) {
    void* p = nullptr;
    std::shared_ptr<engine::Object> keep;
    Box* box = nullptr;
    if (!detail::ReadObject(L, i, typeid(T), true, p, &keep, &box, error)) return false;
    if (!p) {
      out.reset();
    } else if (box->kind == Box::Engine) {
      out = std::shared_ptr<T>(std::move(keep), static_cast<T*>(p));
    } else if (box->kind == Box::Shared) {
      out = std::shared_ptr<T>(box->strong, static_cast<T*>(p));
    } else {
      std::shared_ptr<void> owner = ShareInline(*box, error);  // moves the object: read its place again
      if (!owner) return false;
      out = std::shared_ptr<T>(std::move(owner), static_cast<T*>(CastBox(box, typeid(T))));
    }
    return true;
  }
  static void Push(lua_State* L, const std::shared_ptr<T>& v) { detail::PushObject(L, v); }
};

// An engine object handed to the scripts to own: nothing else keeps it (a copy made for
// the caller), so the script's reference keeps it alive until the script lets it go.
// Only pushed (results and callback arguments).
template <class T>
struct ScriptOwned {
  static_assert(std::is_base_of_v<engine::Object, T>, "ScriptOwned is for engine objects");
  std::shared_ptr<T> object;
};

template <class T>
struct Converter<ScriptOwned<T>> {
  static std::string Name(lua_State* L) { return ClassNameOf(L, typeid(T)); }
  static void Push(lua_State* L, const ScriptOwned<T>& v) { detail::PushObject(L, v.object, true); }
};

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
