#pragma once
// The Lua state of the live script host, for the layers below the Lua host: they call
// script functions by name through it (core/EntryPoints.h) and read its heap. The Lua
// host names its state here when it starts; until then there is none.
#include <lua.hpp>

namespace GameHost {

class ScriptHost {
 public:
  using StateSource = lua_State* (*)();
  static void SetStateSource(StateSource source) { source_ = source; }
  // The running state, or null (no Lua host, refused to start, closed).
  static lua_State* RunningState() { return source_ ? source_() : nullptr; }

 private:
  static inline StateSource source_ = nullptr;
};

}  // namespace GameHost
