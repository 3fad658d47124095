#pragma once
// Calls of the script functions that the host knows by name: looked up by dotted name
// (a miss is logged by name and the call skipped), called as a protected call. A script
// error comes back as binding::ScriptError and ends the calling routine.
#include <string>
#include <string_view>

#include "binding/Binding.h"
#include "core/ScriptHost.h"

namespace GameHost {

// Calls into the state L; false when there was nothing to call (no state, no function).
template <class... A>
bool CallEntryPointIn(lua_State* L, std::string_view dottedName, const A&... args) {
  if (!L) return false;
  binding::LuaFunction fn = binding::GetFunction(L, dottedName, true);
  if (!fn) return false;
  try {
    fn.Call(args...);
  } catch (const binding::ScriptError& e) {
    // Name the function in what the calling handler's log line shows.
    throw binding::ScriptError("error in script function " + std::string(dottedName) + ": " + e.Describe(),
                               e.Traceback());
  }
  return true;
}

// Into the live Lua host; does nothing when it has no state (it refused to start or was closed).
template <class... A>
bool CallEntryPoint(std::string_view dottedName, const A&... args) {
  return CallEntryPointIn(ScriptHost::RunningState(), dottedName, args...);
}

}  // namespace GameHost
