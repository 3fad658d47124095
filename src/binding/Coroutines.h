#pragma once
// Script coroutines resumed once per frame. Install defines the globals
//   StartCoroutine(fn, ...)   runs fn as a coroutine at once, up to its first wait, and
//                             returns it (the handle for StopCoroutine)
//   StopCoroutine(co), StopAllCoroutines()
//   WaitForSeconds(s)         inside such a coroutine: go on once s seconds of scaled
//                             frame time have passed (at the earliest in the next frame)
//   WaitForFrames(n)          go on after n frames (default 1); a plain
//                             coroutine.yield() waits one frame
// and the same as coroutine.start / stop / wait / step. Each frame the coroutines run in
// the order they were started; one started during a tick waits for the next. An error
// inside a coroutine is logged with its traceback and the coroutine dropped.
#include <cstddef>

#include <lua.hpp>

#include "engine/scene/Component.h"

namespace binding {

class Coroutines {
 public:
  static void Install(lua_State* L);  // idempotent
  // Advances every coroutine by one frame of `deltaTime` seconds.
  static void Tick(lua_State* L, double deltaTime);
  static size_t Count(lua_State* L);
  static void StopAll(lua_State* L);
};

// Installs the coroutine support and hosts it on `host`: an engine frame task of the
// component ticks the coroutines every frame with the frame's delta time; when the
// component is destroyed the coroutines are stopped.
void HostCoroutines(lua_State* L, engine::Component& host);

}  // namespace binding
