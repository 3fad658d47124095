/*
 * Turns bound functions, accessors and raw C functions into Lua values whose C++ data sits in
 * userdata that the collector destroys. PushFunction moves the overloads into such a userdata and
 * picks the closure body that fits them. When called, the body checks the argument count, chooses
 * an overload if there are several, and invokes it. A result of zero or more is the number of Lua
 * results; a negative code goes to RaiseCallError, which words the message from the code and the
 * stack before raising it.
 */
#include "binding/Function.h"

#include <new>

#include "binding/StateData.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace binding {

namespace {

// Each stored type needs its own key, because the metatable kept under it has a __gc that runs the
// destructor of that one type.
const char kFunctionMetaKey = 0;
const char kAccessorMetaKey = 0;

template <class T>
int DestroyUserdata(lua_State* L) {
  // Only the destructor runs here; the memory belongs to Lua, which frees it afterwards.
  static_cast<T*>(lua_touserdata(L, 1))->~T();
  return 0;
}

// Pushes a userdata holding a moved-in T whose __gc runs ~T.
template <class T>
T* PushOwned(lua_State* L, const char* key, T&& value) {
  // The object is built before the metatable is attached, so __gc can never run on memory that
  // holds no T yet.
  T* p = new (lua_newuserdata(L, sizeof(T))) T(std::move(value));
  lua_pushlightuserdata(L, const_cast<char*>(key));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &DestroyUserdata<T>);
    lua_setfield(L, -2, "__gc");
    lua_pushlightuserdata(L, const_cast<char*>(key));
    // The copy goes into the registry and the original stays on top for lua_setmetatable.
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_setmetatable(L, -2);
  return p;
}

std::string ArgumentKinds(lua_State* L, int first) {
  std::string s = "(";
  int top = lua_gettop(L);
  for (int i = first; i <= top; ++i) {
    if (i > first) s += ", ";
    s += KindName(L, i);
  }
  return s + ")";
}

// Builds the message of a failed call and leaves it on the stack.
void PushCallMessage(lua_State* L, const std::string& name, bool method, const ClassInfo* cls, int code,
                     const Function* fn) {
  if (code == kException) return;  // the exception's own message, unchanged
  std::string message;
  if (code <= kValueError) {
    // The code carries the argument number: -102 gives 2. For a method, Lua argument 1 is the
    // object, so that same code is reported as argument 1.
    int arg = kValueError - code;
    size_t n = 0;
    const char* detail = lua_tolstring(L, -1, &n);
    std::string text(detail ? detail : "", n);
    lua_pop(L, 1);
    if (method && arg == 1) {
      message = text;
    } else {
      message = name + ": argument " + std::to_string(method ? arg - 1 : arg) + ": " + text;
    }
  } else if (method && cls && !(ToBox(L, 1) && IsA(ToBox(L, 1)->cls, *cls->type))) {
    // Typically obj.f(x) written for obj:f(x), which puts x where the object belongs.
    message = name + ": self must be a " + cls->fullName + ", got " + KindName(L, 1) + " (call it with ':')";
  } else {
    message = "no overload of " + name + " matches " + ArgumentKinds(L, method ? 2 : 1);
    if (fn) {
      message += "; expected ";
      for (size_t k = 0; k < fn->overloads.size(); ++k) {
        if (k) message += " or ";
        message += fn->overloads[k].signature(L, method);
      }
    }
  }
  luaL_where(L, 1);
  lua_pushlstring(L, message.data(), message.size());
  lua_concat(L, 2);
}

int CallOne(lua_State* L) {
  const auto* fn = static_cast<const Function*>(lua_touserdata(L, lua_upvalueindex(1)));
  return detail::CallSingle(L, fn, fn->overloads.front().invoke);
}

int CallMany(lua_State* L) {
  const auto* fn = static_cast<const Function*>(lua_touserdata(L, lua_upvalueindex(1)));
  int n = lua_gettop(L);
  const Overload* chosen = nullptr;
  const Overload* loose = nullptr;
  for (const Overload& ov : fn->overloads) {
    // The count is tested first, so an overload's kinds are compared only when the number of
    // arguments is in its range.
    if (n < ov.minArgs || n > ov.maxArgs) continue;
    Match m = ov.test(L);
    if (m == Match::Exact) {
      chosen = &ov;
      break;
    }
    // The first loose match is kept while the search goes on. A nil passed for a std::function
    // parameter is only loose, so a later overload that matches exactly still wins.
    if (m == Match::Loose && !loose) loose = &ov;
  }
  if (!chosen) chosen = loose;
  int r = chosen ? chosen->invoke(L, *chosen, fn->method ? fn->cls : nullptr) : kMismatch;
  if (r >= 0) return r;
  return RaiseCallError(L, fn->name, fn->method, fn->cls, r, fn);
}

struct RawTarget {
  lua_CFunction f;
  std::string name;
};

int RawCallBody(lua_State* L) {
  const auto* target = static_cast<const RawTarget*>(lua_touserdata(L, lua_upvalueindex(1)));
  return target->f(L);
}

constexpr lua_CFunction RawCall = &LuaEntry<&RawCallBody>;

}  // namespace

int RaiseCallError(lua_State* L, const std::string& name, bool method, const ClassInfo* cls, int code,
                   const Function* fn) {
  // The message is built in a separate function so that its strings are destroyed before lua_error
  // leaves, since that call does not return and may skip destructors.
  PushCallMessage(L, name, method, cls, code, fn);
  return lua_error(L);
}

void PushFunction(lua_State* L, std::unique_ptr<Function> fn) {
  lua_CFunction body = &CallMany;
  Function* placed = PushOwned(L, &kFunctionMetaKey, std::move(*fn));
  if (placed->overloads.size() == 1) {
    const Overload& ov = placed->overloads.front();
    // The order of preference is a trampoline slot, then the direct body, then CallOne. If there
    // is no slot block or no slot to be had, the body chosen here stays.
    body = ov.direct ? ov.direct : &CallOne;
    if (detail::SlotBlock* block = ov.acquireSlot ? detail::StateSlotBlock(L) : nullptr) {
      if (lua_CFunction slotted = ov.acquireSlot(block, placed, placed->slot)) body = slotted;
    }
  }
  // The userdata is the upvalue even for a trampoline that does not read it, because this
  // reference keeps the Function and its slot lease alive as long as the closure.
  lua_pushcclosure(L, body, 1);
}

void PushAccessor(lua_State* L, std::unique_ptr<Accessor> accessor) {
  PushOwned(L, &kAccessorMetaKey, std::move(*accessor));
}

int RaiseArgumentError(lua_State* L, int arg, const char* expected) {
  lua_CFunction running = nullptr;
  lua_Debug ar;
  // Level 0 is the C function now running; "f" pushes it so that its address can be compared with
  // RawCall.
  if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "f", &ar)) {
    running = lua_tocfunction(L, -1);
    lua_pop(L, 1);
  }
  // Only the closure of a raw function has a RawTarget as its first upvalue.
  if (running != RawCall) return luaL_argerror(L, arg, expected);
  const auto* target = static_cast<const RawTarget*>(lua_touserdata(L, lua_upvalueindex(1)));
  return luaL_error(L, "bad argument #%d to '%s' (%s, got %s)", arg, target->name.c_str(), expected,
                    luaL_typename(L, arg));
}

void PushRawFunction(lua_State* L, lua_CFunction f, std::string name) {
  static const char kRawMetaKey = 0;
  // The name is stored beside the function so that RaiseArgumentError can report it.
  PushOwned(L, &kRawMetaKey, RawTarget{f, std::move(name)});
  lua_pushcclosure(L, RawCall, 1);
}

}  // namespace binding
