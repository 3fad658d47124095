#pragma once
// Per-state bookkeeping of the binding layer: the registered classes and enumerations,
// lazy registrations, the print sink, the script reader and the liveness token that
// references (LuaRef) use to find out whether their state still exists.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

namespace binding {

struct ClassInfo;
namespace detail {
struct SlotBlock;
}
struct EnumInfo;
class ScriptReader;

// Shared by the state and every reference into it. `L` becomes null when the state closes.
// References released on another thread are queued and freed on the game thread.
struct StateToken {
  lua_State* L = nullptr;
  std::thread::id owner;
  // Host calls into the state in progress, and a close asked for during one of them
  // (a script closing its own state): the state is closed when the outermost call ends.
  int callDepth = 0;
  bool closeRequested = false;
  // Host work asked for during a host call, run when the outermost one ends (before a
  // requested close): see WhenHostCallsReturn.
  std::vector<std::function<void()>> atOutermostReturn;
  // Protected calls in progress. The collector runs only inside one, so that a finalizer
  // that raises is caught there (an error from a collection step outside any protected
  // call would escape the Lua state). `gcStoppedByScript`: collectgarbage("stop") asked
  // for it to stay off.
  int protectedDepth = 0;
  bool gcStoppedByScript = false;
  // The collector's pause between cycles, which a stop and restart would lose (see
  // RestartCollector in State.cpp): set when a cycle ends, with the heap size in KB at
  // which the next one is due; cleared once that cycle starts. `pacingPauseInstalled`:
  // the collector's pause setting holds the percentage that gives that threshold for a
  // heap of `collectorPauseHeapKb`, in place of the script's own `scriptPausePercent`.
  bool collectorPaused = false;
  int64_t collectorPauseUntilKb = 0;
  int collectorPauseHeapKb = -1;
  bool pacingPauseInstalled = false;
  int scriptPausePercent = 200;
  bool closing = false;  // lua_close in progress: the cycle sentinel is not armed again
  int tracebackRef = LUA_NOREF;  // the message handler of protected calls
  std::mutex pendingMutex;
  std::vector<int> pendingUnrefs;

  void Unref(int ref);
  void DrainPending();  // game thread only
};

struct StateData {
  std::shared_ptr<StateToken> token;
  // Registered classes by full name ("GameHost.Util"); ClassInfo objects live here.
  std::map<std::string, std::unique_ptr<ClassInfo>, std::less<>> classes;
  std::map<std::string, std::unique_ptr<EnumInfo>, std::less<>> enums;
  std::unordered_map<std::type_index, EnumInfo*> enumsByType;
  // Declared but not yet registered, by full name; some also by C++ type.
  std::map<std::string, std::function<void(lua_State*)>, std::less<>> lazy;
  std::unordered_map<std::type_index, std::string> lazyByType;
  // Registration time of each class, in registration order.
  std::vector<std::pair<std::string, double>> registrationSeconds;

  std::function<void(std::string_view)> printSink;
  // Run once, in the order added, before the state closes (BeforeClose in State.h).
  std::vector<std::function<void()>> beforeClose;
  std::unique_ptr<ScriptReader> reader;
  int indexErrorFlags = 3;
  bool started = false;
  // This state's block of trampoline slots (SlotPool.h), claimed at the first bound
  // closure; null when none was free. Off: closures made from then on read their
  // upvalue (bench_binding compares both).
  detail::SlotBlock* slotBlock = nullptr;
  bool slotBlockClaimed = false;
  bool slotTrampolines = true;

  ~StateData();
};

// The state's bookkeeping; created on first use (every binding entry point calls it).
StateData& Data(lua_State* L);
// Null when the binding layer was never used on this state.
StateData* FindData(lua_State* L);

// Runs a declared lazy registration of `fullName` if one is pending. True when it ran.
bool RunLazy(lua_State* L, std::string_view fullName);

}  // namespace binding
