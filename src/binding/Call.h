#pragma once
// Protected calls from C++ into Lua.
//
//   ProtectedCall(L, nargs, nresults)  function and arguments on the stack, as lua_pcall;
//       runs with a traceback handler and throws ScriptError on a script error (the
//       stack is then back to where it was below the function).
//   fn.Call<R>(args...)                 calls a LuaFunction; throws ScriptError
//   fn.PCall(args...)                   same, but logs the error with the function's name
//   callback.Invoke(args...)            one-shot: releases the function, then calls it
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "binding/Convert.h"
#include "binding/StateData.h"
#include "engine/base/Log.h"

namespace binding {

void ProtectedCall(lua_State* L, int nargs, int nresults);
// The same in two steps, for callers that have the state's token at hand (a reference's)
// and restore the stack themselves: push the message handler, then the function and
// arguments, then call with the handler's index. The handler stays where it is.
void ProtectedCallWith(lua_State* L, StateToken* token, int handler, int nargs, int nresults);
// Pushes the traceback handler as a new function (a state without its own, see below).
void PushTracebackFunction(lua_State* L);
// The handler made once per state: a closure pushed per call would allocate.
inline void PushMessageHandler(lua_State* L, const StateToken* token) {
  if (token && token->tracebackRef != LUA_NOREF) [[likely]]
    lua_rawgeti(L, LUA_REGISTRYINDEX, token->tracebackRef);
  else
    PushTracebackFunction(L);
}
// Writes a script error of the function `name` to the engine log.
void LogScriptError(std::string_view name, const ScriptError& e);

namespace detail {
// Host calls into one state may nest (a script calls the host, which calls a script
// again) at most this deep; one more raises a script error instead of overflowing the
// C stack. The same bound as Lua's own for nested C calls.
inline constexpr int kMaxHostCallDepth = 200;

// Marks a host call into the state; a close requested meanwhile happens when the
// outermost one ends. Declare it before anything else that touches the state. Every
// host-to-script entry goes through one, so the nesting bound is checked here.
// The token is the state's own (its bookkeeping holds it until lua_close, and a close
// asked for during a host call waits for the outermost scope to end), so a plain pointer
// is enough.
// Entering and leaving are inline (one per host call); the rare cases are not.
class CallScope {
 public:
  explicit CallScope(lua_State* L) : CallScope(Data(L).token.get()) {}
  explicit CallScope(const std::shared_ptr<StateToken>& token) : CallScope(token.get()) {}
  explicit CallScope(StateToken* token) : token_(token) {
    if (std::this_thread::get_id() != token_->owner || token_->callDepth >= kMaxHostCallDepth) [[unlikely]]
      RefuseEntry(*token_);
    ++token_->callDepth;
  }
  ~CallScope() {
    if (--token_->callDepth > 0) return;
    if (!token_->atOutermostReturn.empty() || token_->closeRequested) [[unlikely]]
      FinishOutermost(*token_);
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  // Throws the ScriptError of a call from another thread or nested too deeply.
  [[noreturn, gnu::cold]] static void RefuseEntry(const StateToken& token);
  // The outermost call ended: runs the actions asked for meanwhile, then a requested close.
  [[gnu::cold]] static void FinishOutermost(StateToken& token);
  StateToken* token_;
};

// Restores the stack top of L on scope exit.
struct StackGuard {
  lua_State* L;
  int top;
  explicit StackGuard(lua_State* state) : L(state), top(lua_gettop(state)) {}
  ~StackGuard() { lua_settop(L, top); }
};

template <class... A>
[[gnu::always_inline]] inline void PushArgs(lua_State* L, const A&... args) {
  if (!lua_checkstack(L, static_cast<int>(sizeof...(A)) + 4)) throw ScriptError("Lua stack overflow", "");
  (Push(L, args), ...);
}

// Throws the error of a result that did not convert: `why`, or else `expected` and what it got.
[[noreturn, gnu::cold]] void ThrowResultError(lua_State* L, std::string_view name, const std::string& why,
                                              const std::string& expected);

template <class R>
[[gnu::always_inline]] inline R ReadResult(lua_State* L, std::string_view name) {
  // The converter itself rather than Read<R>: a small optional returned through memory
  // stalls the load of the value that was just stored in two parts. The error text goes
  // to the thread's scratch string (empty between calls), not a local made per call.
  typename ConverterOf<R>::Stored stored{};
  std::string& why = ScratchError();
  if (ConverterOf<R>::Get(L, -1, stored, why)) [[likely]]
    return R(ConverterOf<R>::Pass(stored));
  std::string text = std::move(why);
  why.clear();
  ThrowResultError(L, name, text, text.empty() ? ConverterOf<R>::Name(L) : std::string());
}
}  // namespace detail

template <class R, class... A>
R LuaFunction::Call(const A&... args) const {
  // State() and Push() inlined: the cell is known to be live once L is found.
  const Cell* cell = cell_.get();
  StateToken* token = cell ? cell->token.get() : nullptr;
  lua_State* L = cell && cell->ref != LUA_NOREF ? token->L : nullptr;
  if (!L) [[unlikely]]
    throw ScriptError("script function " + Name() + " is not available", "");
  detail::CallScope scope(token);
  detail::StackGuard guard(L);
  PushMessageHandler(L, token);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cell->ref);
  detail::PushArgs(L, args...);
  ProtectedCallWith(L, token, guard.top + 1, static_cast<int>(sizeof...(A)), std::is_void_v<R> ? 0 : 1);
  if constexpr (!std::is_void_v<R>) return detail::ReadResult<R>(L, cell->name);
}

template <class... A>
bool LuaFunction::PCall(const A&... args) const {
  if (!State()) return false;
  try {
    Call<void>(args...);
    return true;
  } catch (const ScriptError& e) {
    LogScriptError(Name(), e);
  } catch (const std::exception& e) {
    LogScriptError(Name(), ScriptError(e.what(), ""));
  }
  return false;
}

template <class... A>
bool LuaCallback::Invoke(const A&... args) {
  lua_State* L = State();
  if (!L) return false;
  detail::CallScope scope(cell_->token);
  detail::StackGuard guard(L);
  Push(L);
  Free();
  try {
    detail::PushArgs(L, args...);
    ProtectedCall(L, static_cast<int>(sizeof...(A)), 0);
    return true;
  } catch (const ScriptError& e) {
    LogScriptError("callback", e);
  } catch (const std::exception& e) {
    LogScriptError("callback", ScriptError(e.what(), ""));
  }
  return true;
}

template <class T>
std::optional<T> LuaTable::Get(std::string_view key) const {
  lua_State* L = State();
  if (!L) return std::nullopt;
  detail::StackGuard guard(L);
  Push(L);
  lua_pushlstring(L, key.data(), key.size());
  lua_rawget(L, -2);
  if (lua_isnil(L, -1)) return std::nullopt;
  std::string error;
  auto v = Read<T>(L, -1, &error);
  if (!v) throw std::runtime_error("field '" + std::string(key) + "': " + error);
  return v;
}

template <class T>
std::optional<T> LuaTable::Get(lua_Integer index) const {
  lua_State* L = State();
  if (!L) return std::nullopt;
  detail::StackGuard guard(L);
  Push(L);
  lua_rawgeti(L, -1, static_cast<int>(index));
  if (lua_isnil(L, -1)) return std::nullopt;
  std::string error;
  auto v = Read<T>(L, -1, &error);
  if (!v) throw std::runtime_error("element " + std::to_string(index) + ": " + error);
  return v;
}

template <class T>
void LuaTable::Set(std::string_view key, const T& value) const {
  lua_State* L = State();
  if (!L) return;
  detail::StackGuard guard(L);
  Push(L);
  lua_pushlstring(L, key.data(), key.size());
  binding::Push(L, value);
  lua_rawset(L, -3);
}

template <class T>
void LuaTable::Set(lua_Integer index, const T& value) const {
  lua_State* L = State();
  if (!L) return;
  detail::StackGuard guard(L);
  Push(L);
  binding::Push(L, value);
  lua_rawseti(L, -2, static_cast<int>(index));
}

}  // namespace binding
