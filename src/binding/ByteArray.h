#pragma once
// Byte arrays as their own userdata type. `#bytes` is the length, `tostring(bytes)` the
// bytes as a Lua string. Every operation that takes bytes also accepts a Lua string.
// The bytes live inline in the userdata block: one allocation per array.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <lua.hpp>

namespace binding {

inline constexpr const char* kByteArrayMetatable = "GameHost.ByteArray";

// Pushes a new byte array holding a copy of `bytes`.
void PushBytes(lua_State* L, std::span<const uint8_t> bytes);
void PushBytes(lua_State* L, std::string_view bytes);
// Pushes a new zero-filled byte array of `size` bytes and returns its storage, which
// stays valid while the array is referenced from Lua.
uint8_t* PushNewBytes(lua_State* L, size_t size);

bool IsBytes(lua_State* L, int index);
// The bytes of a byte array or a Lua string at `index`; an empty span with ok=false otherwise.
bool TryGetBytes(lua_State* L, int index, std::span<const uint8_t>& out);
// As TryGetBytes, but raises a Lua error naming the argument when the value is neither.
std::span<const uint8_t> CheckBytes(lua_State* L, int index);

// Creates the metatable; called once per state (idempotent).
void RegisterByteArray(lua_State* L);

}  // namespace binding
