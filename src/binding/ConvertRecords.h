/*
 * Maps small float records to Lua tables with named fields and back. A macro stamps out one
 * converter per type; its Get has ReadFloatFields fill a float array in the order of kNames, and
 * Make builds the record from that array. Push runs the other way, with Split filling the array
 * and PushFloatFields writing the table. The order of the names, the defaults and the indices in
 * Make and Split must therefore agree for each type.
 */
#pragma once
// Converters of float records as tables with named fields: glm vectors, quaternions and
// Color.
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "binding/ConvertCore.h"

namespace binding {

// RGBA colour, components 0..1.
struct Color {
  // The alpha default of 1 matches the last entry of Color's default list in the macro use below;
  // keep the two in step.
  float r = 0, g = 0, b = 0, a = 1;
  // Compares the floats exactly, with no tolerance.
  bool operator==(const Color&) const = default;
};

namespace detail {
// names, out and defaults are parallel arrays of n entries: defaults[k] belongs to the field
// names[k], whose value goes to out[k].
bool ReadFloatFields(lua_State* L, int index, const char* const* names, float* out, int n, const float* defaults,
                     std::string& error);
void PushFloatFields(lua_State* L, const char* const* names, const float* values, int n);
}  // namespace detail

// Float records as tables with named fields.
template <class T, int N>
struct FieldsConverter : detail::ValueConverter<T> {
  // Looks only at the kind, not at the fields, so overloads that differ only in record type, such
  // as Vector3 and Color, both match a table exactly.
  static Match Test(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE ? Match::Exact : Match::None; }
};

// N must equal the number of names passed at the end: with fewer, the rest of kNames would be null
// pointers, and with more the array does not compile. Get assigns out only after the fields have
// been read, so a failure leaves it unchanged. Make and Split are only declared here and defined
// per type below.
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

// Lets a braced list pass as one macro argument. The preprocessor groups by parentheses and not by
// braces, so a plain {0, 0} would be split at its comma.
#define GH_BINDING_BRACED(...) {__VA_ARGS__}
// The defaults follow the order of the names. For Quaternion, 0, 0, 0, 1 sets w to 1, so a table
// without fields reads as the identity rotation.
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
// The glm constructor takes w first while the array is in x, y, z, w order, so v[3] leads: {0, 0,
// 0, 1} becomes quat(1, 0, 0, 0).
inline glm::quat Converter<glm::quat>::Make(const float* v) { return glm::quat(v[3], v[0], v[1], v[2]); }
// Uses the member names, so the result does not depend on how glm lays out a quaternion in memory.
inline void Converter<glm::quat>::Split(const glm::quat& t, float* v) { v[0] = t.x, v[1] = t.y, v[2] = t.z, v[3] = t.w; }
inline Color Converter<Color>::Make(const float* v) { return {v[0], v[1], v[2], v[3]}; }
inline void Converter<Color>::Split(const Color& t, float* v) { v[0] = t.r, v[1] = t.g, v[2] = t.b, v[3] = t.a; }

}  // namespace binding
