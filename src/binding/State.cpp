#include "binding/State.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "binding/Boundary.h"
#include "binding/ByteArray.h"
#include "binding/ObjectBox.h"
#include "binding/StateData.h"
#include "engine/base/ForeignException.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/profiling/Statistics.h"

namespace binding {

namespace {

// Message handler of protected calls: {message, traceback}.
int TracebackHandler(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
      lua_replace(L, 1);
    } else {
      lua_settop(L, 1);
      lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
      lua_replace(L, 1);
    }
  }
  lua_settop(L, 1);
  luaL_traceback(L, L, nullptr, 1);
  lua_createtable(L, 2, 0);  // [message, traceback, {}]
  lua_pushvalue(L, 1);
  lua_rawseti(L, -2, 1);
  lua_pushvalue(L, 2);
  lua_rawseti(L, -2, 2);
  return 1;
}

// References live in the registry under small integers. A fresh registry has no array part,
// so they would sit in its hash part and every lookup of one (each host call makes two)
// would hash. Taking a block of references once makes the table rehash them into its array
// part; released in reverse, they are handed out again from the lowest number up.
constexpr int kReservedRegistryRefs = 256;

void ReserveRegistryRefs(lua_State* L) {
  int refs[kReservedRegistryRefs];
  for (int& ref : refs) {
    lua_pushboolean(L, 1);
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  for (int i = kReservedRegistryRefs - 1; i >= 0; --i) luaL_unref(L, LUA_REGISTRYINDEX, refs[i]);
}

ScriptError PopError(lua_State* L) {
  std::string message, traceback;
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);  // [..., error, message, traceback]
    if (const char* m = lua_tostring(L, -2)) message = m;
    if (const char* t = lua_tostring(L, -1)) traceback = t;
    lua_pop(L, 3);
  } else {
    const char* m = lua_tostring(L, -1);
    message = m ? m : "unknown script error";
    lua_pop(L, 1);
  }
  return ScriptError(std::move(message), std::move(traceback));
}

void Print(lua_State* L, std::string_view text) {
  StateData* d = FindData(L);
  if (d && d->printSink) {
    d->printSink(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int LuaPrint(lua_State* L) {
  int n = lua_gettop(L);
  // tostring sits below the buffer: a long text spills the buffer onto the stack.
  lua_getglobal(L, "tostring");
  const int tostringIndex = n + 1;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, tostringIndex);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);  // [args, tostring, buffer..., text]
    if (!lua_isstring(L, -1)) return luaL_error(L, "'tostring' must return a string to 'print'");
    if (i > 1) {
      // The separator joins the text first: adding to the buffer while the text is on
      // top of the stack would spill the buffer above it.
      lua_pushliteral(L, "\t");
      lua_insert(L, -2);
      lua_concat(L, 2);
    }
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  size_t len = 0;
  const char* s = lua_tolstring(L, -1, &len);
  Print(L, std::string_view(s, len));
  return 0;
}

// Loads the file; on failure pushes a message and returns false.
bool TryLoadFile(lua_State* L, std::string_view fileName) {
  std::optional<std::string> content;
  std::string chunk;
  try {
    content = Reader(L).ReadFile(fileName);
    chunk = "@" + std::string(fileName);
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    return false;
  }
  if (!content) {
    // Name where it looked: a new content folder most often lacks its script folder.
    const ScriptReader& reader = Reader(L);
    std::string message = "cannot find script file " + std::string(fileName) + " in the search paths (";
    for (size_t i = 0; i < reader.SearchPaths().size(); ++i) message += (i ? ", " : "") + reader.SearchPaths()[i];
    message += reader.BundleMode() ? ") or the script bundles" : ")";
    lua_pushlstring(L, message.data(), message.size());
    return false;
  }
  return luaL_loadbuffer(L, content->data(), content->size(), chunk.c_str()) == 0;
}

// package.loaders entry: finds modules through the reader.
int ModuleLoader(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  std::string file = ScriptReader::ModuleFile(name);
  if (TryLoadFile(L, file)) return 1;
  if (lua_tostring(L, -1) && std::string_view(lua_tostring(L, -1)).starts_with("cannot find script file")) {
    lua_pop(L, 1);
    lua_pushfstring(L, "\n\tno script file '%s' in the search paths or bundles", file.c_str());
    return 1;
  }
  return -1;  // a syntax error: raise it
}

// dofile enters the host's reader and runs the chunk: a host call like any other, so it
// counts towards the nesting bound.
int LuaDoFile(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  int base = lua_gettop(L);
  detail::CallScope scope(L);
  if (!TryLoadFile(L, name)) return -1;
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - base;
}

int LuaLoadFile(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  if (TryLoadFile(L, name)) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

// IsNull(v): nil, a destroyed engine object or a Lua-owned object not yet constructed.
int LuaIsNull(lua_State* L) {
  if (lua_isnoneornil(L, 1)) {
    lua_pushboolean(L, 1);
    return 1;
  }
  Box* box = ToBox(L, 1);
  lua_pushboolean(L, box && !box->Alive());
  return 1;
}

int CollectorPause(lua_State* L) {
  const int pause = lua_gc(L, LUA_GCSETPAUSE, 0);
  lua_gc(L, LUA_GCSETPAUSE, pause);
  return pause;
}

// collectgarbage, remembering "stop" and "restart": the host keeps the collector off
// between its calls into the state and must not turn it back on against the script.
// "setpause" reads and sets the script's own pause, whatever the host's pacing left in
// the collector (see RestartCollector).
int LuaCollectGarbage(lua_State* L) {
  const std::string_view option = luaL_optstring(L, 1, "collect");
  StateData* d = FindData(L);
  if (d) {
    if (option == "stop") d->token->gcStoppedByScript = true;
    if (option == "restart") d->token->gcStoppedByScript = false;
  }
  int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, n, LUA_MULTRET);
  if (d && option == "setpause" && lua_gettop(L) >= 1) {
    StateToken& token = *d->token;
    lua_pushinteger(L, token.scriptPausePercent);
    lua_replace(L, 1);
    token.scriptPausePercent = CollectorPause(L);
    token.pacingPauseInstalled = false;
  }
  return lua_gettop(L);
}

// Lookup of a dotted name inside a protected call.
struct LookupContext {
  std::string_view name;
  int ref = LUA_NOREF;
  int type = LUA_TNIL;
};

int LookupImpl(lua_State* L) {
  auto* ctx = static_cast<LookupContext*>(lua_touserdata(L, 1));
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  std::string_view rest = ctx->name;
  while (true) {
    size_t dot = rest.find('.');
    std::string_view piece = rest.substr(0, dot);
    if (!lua_istable(L, -1) && !lua_isuserdata(L, -1)) {
      lua_pushnil(L);
      break;
    }
    lua_pushlstring(L, piece.data(), piece.size());
    lua_gettable(L, -2);  // [..., t, t[piece]]
    lua_remove(L, -2);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  ctx->type = lua_type(L, -1);
  ctx->ref = luaL_ref(L, LUA_REGISTRYINDEX);
  return 0;
}

// Pushes the value found under `name` (nil when missing or the lookup failed).
void PushDotted(lua_State* L, std::string_view name) {
  LookupContext ctx{name};
  if (lua_cpcall(L, &LookupImpl, &ctx) != 0) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, ctx.ref);
  luaL_unref(L, LUA_REGISTRYINDEX, ctx.ref);
}

// Runs what was asked for until the outermost host call returned; an action may ask for
// more (taken in the same pass). Runs inside a destructor, possibly while an exception
// unwinds: nothing may escape.
void RunOutermostReturnActions(StateToken& token) {
  while (!token.atOutermostReturn.empty()) {
    auto actions = std::move(token.atOutermostReturn);
    token.atOutermostReturn.clear();
    for (auto& action : actions) {
      const int top = token.L ? lua_gettop(token.L) : 0;
      try {
        action();
      } catch (const std::exception& e) {
        engine::Log::Error(engine::Format("after the host call: {0}", e.what()));
      } catch (...) {
        // No script frame is left to take a Lua error raised here (an API call outside
        // any protected call): it is the script error on top of the stack, and the
        // stack goes back to where the action found it.
        if (engine::IsForeignException() && token.L) {
          const char* message = lua_tostring(token.L, -1);
          engine::Log::Error(engine::Format("after the host call: {0}", message ? message : "a script error"));
          lua_settop(token.L, top);
        } else {
          engine::Log::Error("after the host call: unknown exception");
        }
      }
    }
  }
}

// Collector pacing across host calls. The collector is off between them, and
// LUA_GCRESTART sets its threshold to the current heap size, so a restart per call made
// every call that allocates take a step and, between cycles, start a new one: a full mark
// every few dozen calls instead of one per doubling of the heap. LuaJIT keeps no threshold
// across a stop, so the end of each cycle is observed instead: an unreachable sentinel
// whose finalizer runs once per cycle records the threshold of the pause that follows
// (heap size x pause %) and arms the next sentinel; a restart within that pause puts the
// threshold back. That restart (LUA_GCRESTART with -1: heap / 100 x the pause setting)
// needs the pause setting that lands on the recorded threshold; it stays installed while
// the heap is unchanged, so most calls take one lua_gc call to check the heap and one to
// restart. A cycle reads the pause setting only when it ends, after its finalizers: the
// sentinel's puts the script's own pause back first.
const char kCycleSentinel[] = "binding.CycleSentinel";

void ArmCycleSentinel(lua_State* L);

int CycleSentinelGc(lua_State* L) {
  StateData* d = FindData(L);
  if (!d || d->token->closing) return 0;
  StateToken& token = *d->token;
  if (token.pacingPauseInstalled) {
    lua_gc(L, LUA_GCSETPAUSE, token.scriptPausePercent);
    token.pacingPauseInstalled = false;
  }
  token.collectorPaused = true;
  token.collectorPauseUntilKb = static_cast<int64_t>(lua_gc(L, LUA_GCCOUNT, 0)) * token.scriptPausePercent / 100;
  token.collectorPauseHeapKb = -1;
  ArmCycleSentinel(L);
  return 0;
}

void ArmCycleSentinel(lua_State* L) {
  lua_newuserdata(L, 1);
  if (luaL_newmetatable(L, kCycleSentinel)) {
    lua_pushcfunction(L, &CycleSentinelGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
}

void RestartCollector(lua_State* L, StateToken& token) {
  if (token.collectorPaused) {
    const int heapKb = lua_gc(L, LUA_GCCOUNT, 0);
    if (heapKb < token.collectorPauseUntilKb) {
      // The threshold is heap / 100 x pause: the pause that lands on the recorded one.
      if (!token.pacingPauseInstalled || heapKb != token.collectorPauseHeapKb) {
        token.collectorPauseHeapKb = heapKb;
        lua_gc(L, LUA_GCSETPAUSE,
               static_cast<int>(std::min<int64_t>(token.collectorPauseUntilKb * 100 / std::max(heapKb, 1) + 1, 1 << 30)));
        token.pacingPauseInstalled = true;
      }
      lua_gc(L, LUA_GCRESTART, -1);
      return;
    }
    token.collectorPaused = false;  // the pause is over: this call starts the next cycle
    if (token.pacingPauseInstalled) {
      lua_gc(L, LUA_GCSETPAUSE, token.scriptPausePercent);
      token.pacingPauseInstalled = false;
    }
  }
  lua_gc(L, LUA_GCRESTART, 0);
}

// lua_pcall with the collector on for the outermost protected call only.
int RunProtected(lua_State* L, StateToken* token, int handler, int nargs, int nresults) {
  // The collector runs only inside protected calls (see StateToken::protectedDepth).
  const bool outermost = token && token->protectedDepth++ == 0;
  if (outermost && !token->gcStoppedByScript) RestartCollector(L, *token);
  const int status = lua_pcall(L, nargs, nresults, handler);
  if (token) --token->protectedDepth;
  if (outermost) lua_gc(L, LUA_GCSTOP, 0);
  return status;
}

void CloseState(lua_State* L) {
  if (StateData* d = FindData(L)) {
    for (auto actions = std::move(d->beforeClose); auto& action : actions) {
      try {
        action();
      } catch (const std::exception& e) {
        engine::Log::Error(std::string("before the Lua state closes: ") + e.what());
      }
    }
    d->token->closing = true;
  }
  lua_close(L);
}

}  // namespace

void ProtectedCall(lua_State* L, int nargs, int nresults) {
  int base = lua_gettop(L) - nargs;  // the function
  StateData* d = FindData(L);
  StateToken* token = d ? d->token.get() : nullptr;
  PushMessageHandler(L, token);
  lua_insert(L, base);  // [..., handler, function, args...]
  const int status = RunProtected(L, token, base, nargs, nresults);
  lua_remove(L, base);
  if (status != 0) throw PopError(L);
}

void PushTracebackFunction(lua_State* L) { lua_pushcfunction(L, &TracebackHandler); }

void ProtectedCallWith(lua_State* L, StateToken* token, int handler, int nargs, int nresults) {
  if (RunProtected(L, token, handler, nargs, nresults) != 0) throw PopError(L);
}

void CollectGarbage(lua_State* L) {
  detail::CallScope scope(L);
  detail::StackGuard guard(L);
  lua_pushcfunction(L, [](lua_State* S) {
    lua_gc(S, LUA_GCCOLLECT, 0);
    return 0;
  });
  try {
    ProtectedCall(L, 0, 0);
  } catch (const ScriptError& e) {
    LogScriptError("collectgarbage", e);
  }
}

void LogScriptError(std::string_view name, const ScriptError& e) {
  engine::Log::Error(engine::Format("error in script function {0}: {1}", name, e.Describe()));
}

void OpenBit(lua_State* L) {
  lua_pushcfunction(L, luaopen_bit);
  lua_pushstring(L, "bit");
  lua_call(L, 1, 0);
}

void OpenState(lua_State* L) {
  StateData& d = Data(L);
  ReserveRegistryRefs(L);
  lua_pushcfunction(L, &TracebackHandler);
  d.token->tracebackRef = luaL_ref(L, LUA_REGISTRYINDEX);
  RegisterByteArray(L);
  lua_pushcfunction(L, &LuaEntry<&LuaPrint>);
  lua_setglobal(L, "print");
  lua_pushcfunction(L, &LuaEntry<&LuaDoFile>);
  lua_setglobal(L, "dofile");
  lua_pushcfunction(L, &LuaLoadFile);
  lua_setglobal(L, "loadfile");
  lua_pushcfunction(L, &LuaIsNull);
  lua_setglobal(L, "IsNull");
  lua_getglobal(L, "collectgarbage");
  if (lua_isfunction(L, -1)) {
    lua_pushcclosure(L, &LuaCollectGarbage, 1);
    lua_setglobal(L, "collectgarbage");
  } else {
    lua_pop(L, 1);
  }
  // Finalizers run inside protected calls only (see ProtectedCall).
  lua_gc(L, LUA_GCSTOP, 0);
  d.token->scriptPausePercent = CollectorPause(L);
  ArmCycleSentinel(L);
  // Modules come from the preload table and the script reader only.
  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
      lua_rawgeti(L, -1, 1);  // the preload searcher
      lua_createtable(L, 2, 0);  // [package, loaders, preload, new loaders]
      lua_pushvalue(L, -2);
      lua_rawseti(L, -2, 1);
      lua_pushcfunction(L, &LuaEntry<&ModuleLoader>);
      lua_rawseti(L, -2, 2);
      lua_setfield(L, -4, "loaders");
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

namespace {
void InstallBoxStatistics() {
  using engine::profiling::Category;
  engine::profiling::Statistics::SetSource(Category::Memory, "Lua Object Box Count", LiveBoxCount);
  engine::profiling::Statistics::SetSource(Category::Memory, "Lua Engine Object Box Count", LiveEngineBoxCount);
}
}  // namespace

LuaState::LuaState() {
  engine::profiling::Statistics::InstallOnce("object boxes", InstallBoxStatistics);
  L_ = luaL_newstate();
  if (!L_) throw std::runtime_error("cannot create a Lua state");
  luaL_openlibs(L_);
  OpenBit(L_);
  OpenState(L_);
}

LuaState::~LuaState() { Close(); }

void BeforeClose(lua_State* L, std::function<void()> action) { Data(L).beforeClose.push_back(std::move(action)); }

void LuaState::Close() {
  if (!L_) return;
  lua_State* L = L_;
  L_ = nullptr;
  StateData* d = FindData(L);
  if (d && d->token->callDepth > 0) {
    d->token->closeRequested = true;
    return;
  }
  CloseState(L);
}

namespace detail {
void CallScope::RefuseEntry(const StateToken& token) {
  if (std::this_thread::get_id() != token.owner)
    throw ScriptError("the Lua state is used on a thread other than the one that created it", "");
  throw ScriptError("host calls into scripts nested too deeply (more than " + std::to_string(kMaxHostCallDepth) +
                        " levels)",
                    "");
}
void CallScope::FinishOutermost(StateToken& token) {
  if (!token.atOutermostReturn.empty()) RunOutermostReturnActions(token);
  if (token.closeRequested && token.L) {
    token.closeRequested = false;
    CloseState(token.L);  // clears token.L
  }
}
void ThrowResultError(lua_State* L, std::string_view name, const std::string& why, const std::string& expected) {
  const std::string reason = why.empty() ? expected + " expected, got " + KindName(L, -1) : why;
  throw ScriptError("result of " + (name.empty() ? std::string("script function") : std::string(name)) + ": " + reason,
                    "");
}
}  // namespace detail

void WhenHostCallsReturn(lua_State* L, std::function<void()> action) {
  if (!action) return;
  StateToken& token = *Data(L).token;
  token.atOutermostReturn.push_back(std::move(action));
  if (token.callDepth == 0) RunOutermostReturnActions(token);
}

void LuaState::Start() {
  StateData& d = Data(L_);
  std::string path;
  for (const std::string& dir : Reader(L_).SearchPaths()) {
    if (!path.empty()) path += ";";
    path += dir + "/?.lua";
  }
  lua_getglobal(L_, "package");
  if (lua_istable(L_, -1)) {
    lua_pushlstring(L_, path.data(), path.size());
    lua_setfield(L_, -2, "path");
  }
  lua_pop(L_, 1);
  d.started = true;
}

bool LuaState::Started() const { return L_ && Data(L_).started; }

void LuaState::DoString(std::string_view code, std::string_view chunkName) { binding::DoString(L_, code, chunkName); }

void LuaState::DoFile(std::string_view fileName) { binding::DoFile(L_, fileName); }

void DoString(lua_State* L, std::string_view code, std::string_view chunkName, int nresults) {
  detail::CallScope scope(L);
  std::string chunk(chunkName);
  if (luaL_loadbuffer(L, code.data(), code.size(), chunk.c_str()) != 0) throw PopError(L);
  ProtectedCall(L, 0, nresults);
}

void LoadFile(lua_State* L, std::string_view fileName) {
  if (!TryLoadFile(L, fileName)) throw PopError(L);
}

void DoFile(lua_State* L, std::string_view fileName, int nresults) {
  detail::CallScope scope(L);
  LoadFile(L, fileName);
  ProtectedCall(L, 0, nresults);
}

LuaFunction GetFunction(lua_State* L, std::string_view dottedName, bool reportMiss) {
  PushDotted(L, dottedName);
  LuaFunction f = LuaFunction::FromStack(L, -1, std::string(dottedName));
  lua_pop(L, 1);
  if (!f && reportMiss) engine::Log::Error(engine::Format("script function {0} not found", dottedName));
  return f;
}

LuaRef GetValue(lua_State* L, std::string_view dottedName) {
  PushDotted(L, dottedName);
  LuaRef r = LuaRef::FromStack(L, -1);
  lua_pop(L, 1);
  return r;
}

ScriptReader& Reader(lua_State* L) {
  StateData& d = Data(L);
  if (!d.reader) d.reader = std::make_unique<ScriptReader>();
  return *d.reader;
}

void SetReader(lua_State* L, std::unique_ptr<ScriptReader> reader) { Data(L).reader = std::move(reader); }

void SetPrintSink(lua_State* L, std::function<void(std::string_view)> sink) { Data(L).printSink = std::move(sink); }

void SetIndexErrorFlags(lua_State* L, int flags) { Data(L).indexErrorFlags = flags; }

int IndexErrorFlags(lua_State* L) { return Data(L).indexErrorFlags; }

void DrainReleasedRefs(lua_State* L) {
  if (StateData* d = FindData(L)) d->token->DrainPending();
}

}  // namespace binding
