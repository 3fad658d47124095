#pragma once
// Calls of the script functions that the host knows by name: looked up by dotted name
// (a miss is logged by name and the call skipped), called as a protected call. A script
// error comes back as binding::ScriptError and ends the calling routine.
#include <string>
#include <string_view>

#include "binding/Binding.h"
#include "script/LuaManager.h"

namespace GameHost {

// Does nothing when the Lua host has no state (it refused to start or was closed).
template <class... A>
void CallEntryPoint(std::string_view dottedName, const A&... args) {
  lua_State* L = LuaManager::RunningState();
  if (!L) return;
  binding::LuaFunction fn = binding::GetFunction(L, dottedName, true);
  if (!fn) return;
  try {
    fn.Call(args...);
  } catch (const binding::ScriptError& e) {
    // Name the function in what the calling handler's log line shows.
    throw binding::ScriptError("error in script function " + std::string(dottedName) + ": " + e.Describe(),
                               e.Traceback());
  }
}

}  // namespace GameHost
