/*
 * Recognises, reads and makes LuaJIT's boxed 64-bit integers with two helpers kept in the
 * registry, a classifier function and the int64_t ctype. InstallInt64 runs the Lua chunk that
 * yields both, and PushHelper fetches one, installing them on first use. Reading classifies the
 * value and then copies its payload; writing creates a fresh cdata and overwrites its payload.
 */
#include "binding/Int64.h"

#include <cstring>
#include <stdexcept>

namespace binding {

namespace {

// Registry keys (addresses) of the classifier and of the int64_t ctype.
const char kClassifierKey = 0;
const char kInt64TypeKey = 0;

const char kHelperChunk[] = R"(
local ffi = require("ffi")
local i64, u64 = ffi.typeof("int64_t"), ffi.typeof("uint64_t")
local istype = ffi.istype
return function(v)
  if istype(i64, v) then return 1 end
  if istype(u64, v) then return 2 end
  return 0
end, i64
)";

void PushKey(lua_State* L, const char* key) { lua_pushlightuserdata(L, const_cast<char*>(key)); }

// Pushes the helper under `key`, installing the helpers first when needed; false (and
// nothing pushed) without ffi.
bool PushHelper(lua_State* L, const char* key) {
  PushKey(L, key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  // A ctype is cdata, not a function, so kInt64TypeKey goes on to InstallInt64, which returns
  // early once the classifier is there.
  if (lua_isfunction(L, -1)) return true;
  lua_pop(L, 1);
  if (!InstallInt64(L)) return false;
  PushKey(L, key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  return true;
}

}  // namespace

bool InstallInt64(lua_State* L, std::string* error) {
  PushKey(L, &kClassifierKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  bool present = lua_isfunction(L, -1);
  lua_pop(L, 1);
  if (present) return true;
  if (luaL_loadbuffer(L, kHelperChunk, sizeof(kHelperChunk) - 1, "=int64") != 0 || lua_pcall(L, 0, 2, 0) != 0) {
    if (error) *error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "unknown error";
    lua_pop(L, 1);
    return false;
  }
  // [classifier, i64]
  PushKey(L, &kInt64TypeKey);
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  // The classifier is stored last: its presence, the only thing tested above, implies that the
  // ctype is stored too.
  PushKey(L, &kClassifierKey);
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return true;
}

CdataKind Cdata64(lua_State* L, int index, uint64_t& bits) {
  if (lua_type(L, index) != kTypeCdata) return CdataKind::Other;
  // Made absolute because the pushes below shift relative indices: with three values on the stack,
  // -1 becomes 3. Pseudo-indices stay as they are.
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
  if (!PushHelper(L, &kClassifierKey)) return CdataKind::Other;
  lua_pushvalue(L, index);  // [..., classifier, value]
  if (lua_pcall(L, 1, 1, 0) != 0) {
    lua_pop(L, 1);
    return CdataKind::Other;
  }
  int kind = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  if (kind == 0) return CdataKind::Other;
  std::memcpy(&bits, lua_topointer(L, index), sizeof bits);
  return kind == 1 ? CdataKind::Int64 : CdataKind::Uint64;
}

void PushInt64(lua_State* L, int64_t value) {
  std::string error;
  if (!InstallInt64(L, &error) || !PushHelper(L, &kInt64TypeKey))
    throw std::runtime_error("64-bit integer support needs LuaJIT's ffi" + (error.empty() ? "" : ": " + error));
  // Calling the ctype without arguments gives a new zero cdata that nothing else refers to yet, so
  // its payload can be overwritten in place.
  lua_call(L, 0, 1);
  std::memcpy(const_cast<void*>(lua_topointer(L, -1)), &value, sizeof value);
}

}  // namespace binding
