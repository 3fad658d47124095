#pragma once
// What the module, class, instance and enumeration code share: registry references,
// the parent module of a full name, and the texts of member errors.
#include <string>
#include <string_view>

#include <lua.hpp>

#include "binding/Function.h"

namespace binding::detail {

inline int NewRef(lua_State* L) { return luaL_ref(L, LUA_REGISTRYINDEX); }
inline void PushRef(lua_State* L, int ref) { lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }

// Pushes the parent module of `fullName` (the global table for a plain name) and
// returns the last name piece.
std::string_view PushParent(lua_State* L, std::string_view fullName);

// The key at `index` as error text: a string or number as itself, else "<type>".
std::string KeyText(lua_State* L, int index);

// Leaves a member error message on the stack ("<where>GameHost.X has no member 'y'"),
// also logged when the state asks for it (SetIndexErrorFlags).
void PushMemberMessage(lua_State* L, const std::string& message);

// Turns an accessor's failure code into a message on the stack.
void PushAccessorError(lua_State* L, const Accessor& a, int code);

// Builds the instance metatable of `cls` (its metatableRef and metatablePtr).
void MakeInstanceMetatable(lua_State* L, ClassInfo* cls);

// Pushes the getter (or setter) closure of the instance property whose Accessor
// userdata is at `accessorIndex`.
void PushPropertyClosure(lua_State* L, int accessorIndex, bool setter);

}  // namespace binding::detail
