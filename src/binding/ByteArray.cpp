#include "binding/ByteArray.h"

#include <cstring>

#include "binding/Function.h"

namespace binding {

namespace {

struct ByteArrayBlock {
  size_t size;
  // followed by `size` bytes
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// The metatable is also kept in the registry under this address: every new byte array
// (one per received message) looks it up, and a light userdata key is found without
// hashing and interning the name as luaL_getmetatable does.
const char kMetatableKey = 0;

// Pushes the metatable, nil before RegisterByteArray.
void PushMetatable(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kMetatableKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
}

ByteArrayBlock* ToBlock(lua_State* L, int index) {
  void* p = lua_touserdata(L, index);
  if (!p || !lua_getmetatable(L, index)) return nullptr;
  PushMetatable(L);
  bool same = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return same ? static_cast<ByteArrayBlock*>(p) : nullptr;
}

int ByteArrayLen(lua_State* L) {
  auto* block = ToBlock(L, 1);
  lua_pushinteger(L, block ? static_cast<lua_Integer>(block->size) : 0);
  return 1;
}

int ByteArrayToString(lua_State* L) {
  auto* block = ToBlock(L, 1);
  if (!block) return luaL_error(L, "byte array expected");
  lua_pushlstring(L, reinterpret_cast<const char*>(block->data()), block->size);
  return 1;
}

// bytes[i] reads the byte at 1-based position i (nil outside the array).
int ByteArrayIndex(lua_State* L) {
  auto* block = ToBlock(L, 1);
  if (block && lua_type(L, 2) == LUA_TNUMBER) {
    lua_Number n = lua_tonumber(L, 2);
    if (n >= 1 && n <= static_cast<lua_Number>(block->size) && n == static_cast<lua_Number>(static_cast<size_t>(n))) {
      lua_pushinteger(L, block->data()[static_cast<size_t>(n) - 1]);
      return 1;
    }
  }
  lua_pushnil(L);
  return 1;
}

int ByteArrayEq(lua_State* L) {
  auto* a = ToBlock(L, 1);
  auto* b = ToBlock(L, 2);
  lua_pushboolean(L, a && b && a->size == b->size && std::memcmp(a->data(), b->data(), a->size) == 0);
  return 1;
}

}  // namespace

void RegisterByteArray(lua_State* L) {
  if (luaL_newmetatable(L, kByteArrayMetatable)) {
    lua_pushcfunction(L, ByteArrayLen);
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, ByteArrayToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, ByteArrayIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, ByteArrayEq);
    lua_setfield(L, -2, "__eq");
    lua_pushstring(L, "ByteArray");
    lua_setfield(L, -2, "__name");
  }
  lua_pushlightuserdata(L, const_cast<char*>(&kMetatableKey));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
}

namespace {
// A new byte array of `size` bytes, its storage left as the allocator gave it.
uint8_t* PushUnfilledBytes(lua_State* L, size_t size) {
  auto* block = static_cast<ByteArrayBlock*>(lua_newuserdata(L, sizeof(ByteArrayBlock) + size));
  block->size = size;
  PushMetatable(L);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    RegisterByteArray(L);
    PushMetatable(L);
  }
  lua_setmetatable(L, -2);
  return block->data();
}
}  // namespace

uint8_t* PushNewBytes(lua_State* L, size_t size) {
  uint8_t* data = PushUnfilledBytes(L, size);
  if (size) std::memset(data, 0, size);
  return data;
}

void PushBytes(lua_State* L, std::span<const uint8_t> bytes) {
  uint8_t* dst = PushUnfilledBytes(L, bytes.size());
  if (!bytes.empty()) std::memcpy(dst, bytes.data(), bytes.size());
}

void PushBytes(lua_State* L, std::string_view bytes) {
  PushBytes(L, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

bool IsBytes(lua_State* L, int index) { return ToBlock(L, index) != nullptr; }

bool TryGetBytes(lua_State* L, int index, std::span<const uint8_t>& out) {
  if (lua_type(L, index) == LUA_TSTRING) {
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    out = {reinterpret_cast<const uint8_t*>(s), n};
    return true;
  }
  if (auto* block = ToBlock(L, index)) {
    out = {block->data(), block->size};
    return true;
  }
  out = {};
  return false;
}

std::span<const uint8_t> CheckBytes(lua_State* L, int index) {
  std::span<const uint8_t> out;
  if (!TryGetBytes(L, index, out)) RaiseArgumentError(L, index, "bytes or string expected");
  return out;
}

}  // namespace binding
