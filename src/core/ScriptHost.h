#pragma once
// The Lua state of the live script host, for the layers below the Lua host: they call
// script functions by name through it (core/EntryPoints.h) and read its heap. The Lua
// host keeps a ScriptHost::Live beside its state for as long as the state is open;
// without one there is no running state.
#include <lua.hpp>

#include "binding/State.h"

namespace GameHost {

class ScriptHost {
 public:
  // Names `state` the running one while this object lives.
  class Live {
   public:
    explicit Live(const binding::LuaState& state) : state_(&state) { running_ = state_; }
    ~Live() {
      if (running_ == state_) running_ = nullptr;
    }
    Live(const Live&) = delete;
    Live& operator=(const Live&) = delete;

   private:
    const binding::LuaState* state_;
  };

  // The running state, or null (no Lua host, refused to start, closed).
  static lua_State* RunningState() { return running_ ? running_->get() : nullptr; }

 private:
  static inline const binding::LuaState* running_ = nullptr;
};

}  // namespace GameHost
