#pragma once
// The one crossing between C++ errors and Lua errors.
//
// The host requires LuaJIT built with C++-interoperable unwinding: a Lua error raised
// in a C function unwinds the C++ frames between it and its pcall like an exception
// (their destructors run), so C++ code calling the Lua API may hold objects that own
// memory. The other direction is not allowed: a C++ exception reaching a Lua frame
// would come out of pcall as a bare "C++ exception" error. So every C function scripts
// can reach runs its work through CatchToMessage, and LuaEntry<Body> makes such a C
// function from a body: the body returns its result count, or a negative code with its
// message on top of the stack; the Lua error is raised once the body has returned and
// the catch block is left.
#include <exception>

#include <lua.hpp>

namespace binding {

// Results below zero: failures whose message is on top of the stack. The bound
// functions add their own codes (Function.h).
inline constexpr int kException = -1;  // raised unchanged

// Runs body() (returning a count or a code); a std::exception it throws becomes its
// what() on the stack and kException.
template <class F>
[[gnu::always_inline]] inline int CatchToMessage(lua_State* L, F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    return kException;
  }
}

// A lua_CFunction from `Body`: its count, or the Lua error of its failure.
template <int (*Body)(lua_State*)>
int LuaEntry(lua_State* L) {
  int r = CatchToMessage(L, [L] { return Body(L); });
  if (r < 0) return lua_error(L);
  return r;
}

}  // namespace binding
