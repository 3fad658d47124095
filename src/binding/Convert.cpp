/*
 * Grades Lua stack values against C++ parameter types and converts numbers, enumerations, tables
 * of floats and boxed objects between the two sides. The Test functions rate an argument as Exact,
 * Loose or None without converting it, so a Loose match can still be refused by the Read function
 * for the same kind. A Read function returns false on failure and fills `error` only when it has
 * something more specific to say than a type mismatch.
 */
#include "binding/Convert.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "binding/Int64.h"
#include "binding/StateData.h"

namespace binding {
namespace detail {

bool IsInt64Cdata(lua_State* L, int index) {
  uint64_t bits = 0;
  return Cdata64(L, index, bits) != CdataKind::Other;
}

Match TestNumber(lua_State* L, int i, bool integer) {
  switch (lua_type(L, i)) {
    case LUA_TNUMBER: {
      // A fraction fits an integer parameter only loosely, so Random(0.5, 2) picks the
      // floating-point overload and Random(1, 2) the integer one.
      lua_Number d = lua_tonumber(L, i);
      // For an integer parameter 2.0 is Exact and 2.5 is Loose; NaN is Loose too, because it never
      // equals itself.
      return (!integer || d == std::trunc(d)) ? Match::Exact : Match::Loose;
    }
    case LUA_TSTRING: return lua_isnumber(L, i) ? Match::Loose : Match::None;
    case kTypeCdata: return (integer && IsInt64Cdata(L, i)) ? Match::Exact : Match::None;
    default: return Match::None;
  }
}

// On success exactly one of `s` and `u` is written, and `isUnsigned` tells which. Numeric strings
// are converted like numbers; a value of another type returns false with `error` untouched.
bool ReadInteger(lua_State* L, int index, int64_t& s, uint64_t& u, bool& isUnsigned, std::string& error,
                 const char* typeName) {
  isUnsigned = false;
  int isNumber = 0;
  lua_Number d = lua_tonumberx(L, index, &isNumber);
  if (isNumber) {
    if (!std::isfinite(d)) {
      error = std::string(typeName) + " expected, got " + (std::isnan(d) ? "nan" : "an infinite number");
      return false;
    }
    d = std::trunc(d);
    // The upper bound is exclusive because 2^63 does not fit int64_t, and casting an out-of-range
    // double is undefined. So 2^63 itself goes to the unsigned branch, while -2^63 is still
    // signed.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      s = static_cast<int64_t>(d);
    } else if (d >= 0 && d < 18446744073709551616.0) {
      u = static_cast<uint64_t>(d);
      isUnsigned = true;
    } else {
      error = OutOfRange(L, index, typeName);
      return false;
    }
    return true;
  }
  uint64_t bits = 0;
  switch (Cdata64(L, index, bits)) {
    case CdataKind::Int64: s = static_cast<int64_t>(bits); return true;
    case CdataKind::Uint64:
      u = bits;
      isUnsigned = true;
      return true;
    case CdataKind::Other: break;
  }
  return false;
}

std::string OutOfRange(lua_State* L, int index, const char* typeName) {
  char text[64];
  if (lua_isnumber(L, index)) {
    // 17 significant digits are enough to tell any two doubles apart.
    std::snprintf(text, sizeof text, "%.17g", static_cast<double>(lua_tonumber(L, index)));
  } else {
    uint64_t bits = 0;
    if (Cdata64(L, index, bits) == CdataKind::Int64) {
      std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(bits));
    } else {
      std::snprintf(text, sizeof text, "%" PRIu64, bits);
    }
  }
  return std::string(text) + " is out of range for " + typeName;
}

std::string IntegerName(bool isSigned, size_t size) {
  return std::string(isSigned ? "int" : "uint") + std::to_string(size * 8);
}

// Missing fields take their defaults. A failure midway leaves the earlier entries of `out` already
// overwritten.
bool ReadFloatFields(lua_State* L, int index, const char* const* names, float* out, int n, const float* defaults,
                     std::string& error) {
  if (lua_type(L, index) != LUA_TTABLE) return false;
  // The pushes below would shift a relative index: -1 would name the key instead of the table.
  index = AbsIndex(L, index);
  for (int k = 0; k < n; ++k) {
    lua_pushstring(L, names[k]);
    // Raw access ignores __index, so an inherited field counts as missing.
    lua_rawget(L, index);
    int t = lua_type(L, -1);
    if (t == LUA_TNUMBER) {
      out[k] = static_cast<float>(lua_tonumber(L, -1));
    } else if (t == LUA_TNIL) {
      out[k] = defaults[k];
    } else {
      error = std::string("field '") + names[k] + "' must be a number, got " + lua_typename(L, t);
      lua_pop(L, 1);
      return false;
    }
    lua_pop(L, 1);
  }
  return true;
}

void PushFloatFields(lua_State* L, const char* const* names, const float* values, int n) {
  lua_createtable(L, 0, n);
  for (int k = 0; k < n; ++k) {
    lua_pushnumber(L, values[k]);
    lua_setfield(L, -2, names[k]);
  }
}

std::string EnumName(lua_State* L, const std::type_info& type) {
  EnumInfo* info = FindEnumByType(L, type);
  return info ? info->fullName : "enumeration";
}

// A null `type` accepts a value of any enumeration; otherwise the enumeration must be registered
// for that same C++ type.
Match TestEnum(lua_State* L, int i, const std::type_info* type) {
  if (EnumBox* box = ToEnumBox(L, i)) {
    if (!type || (box->info->type && *box->info->type == *type)) return Match::Exact;
    return Match::None;
  }
  return lua_type(L, i) == LUA_TNUMBER ? Match::Loose : Match::None;
}

// `info` is set only for enumeration values, so a plain number leaves the caller's initial value
// there.
bool ReadEnum(lua_State* L, int i, const std::type_info* type, int64_t& value, const EnumInfo** info) {
  if (EnumBox* box = ToEnumBox(L, i)) {
    if (type && !(box->info->type && *box->info->type == *type)) return false;
    value = box->value;
    if (info) *info = box->info;
    return true;
  }
  if (lua_type(L, i) != LUA_TNUMBER) return false;
  lua_Number d = lua_tonumber(L, i);
  // Within ±2^53 a double holds every integer exactly. The negated test also rejects NaN, and 3.5
  // is refused, not truncated as in ReadInteger.
  if (!(d >= -9007199254740992.0 && d <= 9007199254740992.0) || d != std::trunc(d)) return false;
  value = static_cast<int64_t>(d);
  return true;
}

void PushEnumValue(lua_State* L, const std::type_info& type, int64_t value) {
  if (EnumInfo* info = FindEnumByType(L, type)) {
    PushEnum(L, info, value);
  } else {
    lua_pushnumber(L, static_cast<lua_Number>(value));
  }
}

// With `nullable`, nil and destroyed objects succeed with a null `ptr`, so callers must check it
// as well as the result.
bool ReadObject(lua_State* L, int i, const std::type_info& type, bool nullable, void*& ptr,
                std::shared_ptr<engine::Object>* keep, Box** boxOut, std::string& error) {
  ptr = nullptr;
  if (lua_isnoneornil(L, i)) return nullable;
  Box* box = ToBox(L, i);
  if (!box) return false;
  // The class is checked before the lifetime, so a destroyed object of the wrong class reports a
  // mismatch, not its destruction.
  void* p = CastBox(box, type);
  if (!p) return false;
  if (boxOut) *boxOut = box;
  if (box->kind == Box::Engine) {
    std::shared_ptr<engine::Object> locked = box->weak.lock();
    if (!locked || locked->IsDestroyed()) {
      if (nullable) return true;
      error = "the " + box->cls->fullName + " has been destroyed";
      return false;
    }
    // Handing over the locked reference lets the caller keep the object alive while it uses `ptr`.
    if (keep) *keep = std::move(locked);
  } else if (!box->ptr) {
    if (nullable) return true;
    error = "the " + box->cls->fullName + " is not constructed";
    return false;
  }
  ptr = p;
  return true;
}

// Only the class counts here; a destroyed object still matches, and ReadObject then reports the
// destruction.
Match TestObject(lua_State* L, int i, const std::type_info& type, bool nullable) {
  if (lua_isnoneornil(L, i)) return nullable ? Match::Loose : Match::None;
  Box* box = ToBox(L, i);
  return (box && IsA(box->cls, type)) ? Match::Exact : Match::None;
}

}  // namespace detail

std::optional<double> LuaValue::Number() const {
  if (!L) return std::nullopt;
  int t = lua_type(L, index);
  if (t != LUA_TNUMBER && t != LUA_TSTRING) return std::nullopt;
  if (!lua_isnumber(L, index)) return std::nullopt;
  return static_cast<double>(lua_tonumber(L, index));
}

std::optional<std::string> LuaValue::String() const {
  if (!L) return std::nullopt;
  int t = lua_type(L, index);
  if (t != LUA_TNUMBER && t != LUA_TSTRING) return std::nullopt;
  if (t == LUA_TNUMBER) {
    lua_pushvalue(L, index);  // keep the argument itself a number
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string out(s, n);
    lua_pop(L, 1);
    return out;
  }
  size_t n = 0;
  const char* s = lua_tolstring(L, index, &n);
  // Building from pointer and length preserves embedded zero bytes.
  return std::string(s, n);
}

}  // namespace binding
