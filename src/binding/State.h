#pragma once
// The Lua state and what the host asks of it: running files and text, dotted lookup of
// script functions, the print sink, the script reader and the index-error flags.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <lua.hpp>

#include "binding/Call.h"
#include "binding/ScriptReader.h"

namespace binding {

// Owns a Lua state with the standard libraries and `bit` opened, `print` routed to the
// print sink (default: standard output), `require`/`dofile`/`loadfile` reading through
// the script reader, and the globals IsNull(obj) and the byte-array type.
class LuaState {
 public:
  LuaState();
  ~LuaState();
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  lua_State* get() const { return L_; }
  operator lua_State*() const { return L_; }  // NOLINT: a state is used where a lua_State* is
  bool IsOpen() const { return L_ != nullptr; }
  // Closes the state (every LuaRef into it becomes empty). Harmless when closed. Asked
  // for while the host is inside a call into the state (a script closing its own host),
  // the state is closed when that call has returned; this object lets go of it at once.
  void Close();

  // The start step: publishes the search paths as package.path and marks the state started.
  void Start();
  bool Started() const;

  // Runs text; a syntax or runtime error throws ScriptError.
  void DoString(std::string_view code, std::string_view chunkName = "LuaState");
  template <class R>
  R DoString(std::string_view code, std::string_view chunkName = "LuaState");
  // Runs a script file found through the reader; throws ScriptError when it is missing
  // or fails (messages name the file).
  void DoFile(std::string_view fileName);

 private:
  lua_State* L_ = nullptr;
};

// Runs `action` when the state is about to close, while it is still open (host pieces
// that hold references into it let go first). An exception is logged.
void BeforeClose(lua_State* L, std::function<void()> action);

// Free-function forms for code that holds only the lua_State*.
void DoString(lua_State* L, std::string_view code, std::string_view chunkName = "LuaState", int nresults = 0);
void DoFile(lua_State* L, std::string_view fileName, int nresults = 0);
// Loads (does not run) a script file through the reader: pushes the chunk; throws
// ScriptError when missing or not loadable.
void LoadFile(lua_State* L, std::string_view fileName);

// Looks up "A.B.C" through the globals (metatables included, protected). A miss gives an
// empty reference and, with reportMiss, the error log "script function A.B.C not found".
LuaFunction GetFunction(lua_State* L, std::string_view dottedName, bool reportMiss = true);
// Same for any value (tables such as modules).
LuaRef GetValue(lua_State* L, std::string_view dottedName);

// Sets up a raw state created elsewhere the way LuaState does.
void OpenState(lua_State* L);
// Opens the bit library (Lua BitOp) into the global `bit`.
void OpenBit(lua_State* L);

ScriptReader& Reader(lua_State* L);
void SetReader(lua_State* L, std::unique_ptr<ScriptReader> reader);
// Replaces where `print` writes; an empty function restores standard output.
void SetPrintSink(lua_State* L, std::function<void(std::string_view)> sink);
// The index-error flags: bit value 1 also writes every unknown-member error to the
// engine log; bit value 2 is kept for the host and has no effect here. Default: 3.
void SetIndexErrorFlags(lua_State* L, int flags);
int IndexErrorFlags(lua_State* L);

// A full collection, protected: an error raised by a finalizer is logged.
void CollectGarbage(lua_State* L);

// Runs `action` when the host calls into L that are in progress have all returned, or at
// once when there are none: the one point where a script's request to close its own host
// takes effect. Actions run in the order asked for; one that throws is logged.
void WhenHostCallsReturn(lua_State* L, std::function<void()> action);

// Frees references released on other threads; the looper calls it every frame.
void DrainReleasedRefs(lua_State* L);

template <class R>
R LuaState::DoString(std::string_view code, std::string_view chunkName) {
  // The script may close this state during the call: L_ is then null, but the state
  // itself lives on until the scope ends.
  lua_State* L = L_;
  detail::CallScope scope(L);
  detail::StackGuard guard(L);
  binding::DoString(L, code, chunkName, 1);
  return detail::ReadResult<R>(L, chunkName);
}

}  // namespace binding
