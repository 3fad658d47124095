#pragma once
// Delegates: std::function<R(A...)> parameters and results.
//   From Lua: a function (or nil for an empty std::function). Calling the std::function
//   calls the Lua function protected; a script error throws binding::ScriptError at the
//   C++ caller. The reference lives as long as the std::function (and its copies).
//   To Lua: a function that calls the std::function with converted arguments.
#include <functional>
#include <string>

#include "binding/Call.h"
#include "binding/Function.h"

namespace binding {

template <class R, class... A>
struct Converter<std::function<R(A...)>> : detail::ValueConverter<std::function<R(A...)>> {
  using F = std::function<R(A...)>;
  static std::string Name(lua_State*) { return "function"; }
  static Match Test(lua_State* L, int i) {
    int t = lua_type(L, i);
    return t == LUA_TFUNCTION ? Match::Exact : t <= LUA_TNIL ? Match::Loose : Match::None;
  }
  static bool Get(lua_State* L, int i, F& out, std::string&) {
    int t = lua_type(L, i);
    if (t <= LUA_TNIL) {
      out = nullptr;
      return true;
    }
    if (t != LUA_TFUNCTION) return false;
    LuaFunction fn = LuaFunction::FromStack(L, i, "delegate");
    out = [fn](A... args) -> R { return fn.template Call<R>(args...); };
    return true;
  }
  static void Push(lua_State* L, const F& f) {
    if (!f) {
      lua_pushnil(L);
      return;
    }
    auto fn = std::make_unique<Function>();
    fn->name = "delegate";
    fn->overloads.push_back(MakeOverload(f));
    PushFunction(L, std::move(fn));
  }
};

}  // namespace binding
