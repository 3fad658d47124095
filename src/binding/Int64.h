#pragma once
// LuaJIT's boxed 64-bit integers: int64_t and uint64_t cdata (1LL, 1ULL in scripts).
//
// They are told apart with ffi.istype and made by calling the ffi ctype int64_t; both
// helpers live in the registry, made on first use. The payload is read and written
// through lua_topointer, which gives a cdata's data address in LuaJIT.
#include <cstdint>
#include <string>

#include <lua.hpp>

namespace binding {

// lua_type() of a cdata value in LuaJIT.
inline constexpr int kTypeCdata = 10;

enum class CdataKind { Other, Int64, Uint64 };

// Creates the helpers (idempotent). False, with the reason in `error`, when LuaJIT has
// no ffi; cdata are then never recognised.
bool InstallInt64(lua_State* L, std::string* error = nullptr);

// For an int64_t or uint64_t cdata at `index`, its kind and its 64 bits; Other (bits
// untouched) for any other value.
CdataKind Cdata64(lua_State* L, int index, uint64_t& bits);

// Pushes an int64_t cdata; throws std::runtime_error when LuaJIT has no ffi.
void PushInt64(lua_State* L, int64_t value);

}  // namespace binding
