/*
 * Resumes script coroutines once per frame. An embedded Lua chunk keeps the task list and the wait
 * functions, and the C++ side stores the module table it returns in the registry and calls its
 * functions by name. Until Install has run, Tick and StopAll do nothing and Count gives 0.
 * HostCoroutines installs the chunk and starts a frame task that ticks until the token's L is
 * null. An error in a coroutine is stopped by resume and logged through LogTaskError, while a
 * ScriptError from the scheduler itself is caught in CallScheduler.
 */
#include "binding/Coroutines.h"

#include "binding/Boundary.h"
#include "binding/Call.h"
#include "binding/StateData.h"
#include "engine/base/Log.h"
#include "engine/frame/Time.h"

namespace binding {

namespace {

// Only the address matters: as a light userdata it is a registry key that no string or number key
// can equal.
const char kTasksKey = 0;

// The scheduler: a module table {tick, count, stopAll}; `log` writes an error line.
const char kScheduler[] = R"lua(
local log = ...
local create, resume, status, running, yield = coroutine.create, coroutine.resume, coroutine.status, coroutine.running, coroutine.yield
local tasks = {}                        -- in start order
local byThread = setmetatable({}, {__mode = "k"})
local current = nil

local function step(t, ...)
  local previous = current
  current = t
  t.frames, t.seconds = 1, nil
  local ok, err = resume(t.co, ...)
  current = previous
  if not ok then
    t.dead = true
    log(debug.traceback(t.co, tostring(err)))
  elseif status(t.co) == "dead" then
    t.dead = true
  end
end

local function taskOf(caller)
  local t = byThread[running() or false]
  if not t then error(caller .. " must be called inside a coroutine started with StartCoroutine", 3) end
  return t
end

function StartCoroutine(fn, ...)
  if type(fn) ~= "function" then error("StartCoroutine expects a function, got " .. type(fn), 2) end
  local t = {co = create(fn)}
  byThread[t.co] = t
  tasks[#tasks + 1] = t
  step(t, ...)
  return t.co
end

function StopCoroutine(co)
  local t = byThread[co]
  if t then t.dead = true end
end

function StopAllCoroutines()
  for _, t in ipairs(tasks) do t.dead = true end
end

function WaitForSeconds(s)
  local t = taskOf("WaitForSeconds")
  t.seconds = tonumber(s) or 0
  return yield()
end

function WaitForFrames(n)
  local t = taskOf("WaitForFrames")
  t.frames = math.max(1, math.floor(tonumber(n) or 1))
  return yield()
end

coroutine.start, coroutine.stop, coroutine.wait, coroutine.step = StartCoroutine, StopCoroutine, WaitForSeconds, WaitForFrames

local M = {}
function M.tick(dt)
  local n = #tasks
  for i = 1, n do
    local t = tasks[i]
    if not t.dead then
      local due
      if t.seconds then
        t.seconds = t.seconds - dt
        due = t.seconds <= 0
      else
        t.frames = t.frames - 1
        due = t.frames <= 0
      end
      if due then step(t) end
    end
  end
  local live = {}
  for _, t in ipairs(tasks) do if not t.dead then live[#live + 1] = t end end
  tasks = live
end
function M.count()
  local n = 0
  for _, t in ipairs(tasks) do if not t.dead then n = n + 1 end end
  return n
end
function M.stopAll() StopAllCoroutines() tasks = {} end
return M
)lua";

int LogTaskError(lua_State* L) {
  size_t n = 0;
  const char* text = lua_tolstring(L, 1, &n);
  engine::Log::Error(std::string("error in coroutine: ") + std::string(text ? text : "?", n));
  return 0;
}

// Pushes the scheduler module (nil when not installed).
void PushScheduler(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kTasksKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
}

// Calls scheduler.<name>(args...) protected; a failure is logged.
template <class... A>
void CallScheduler(lua_State* L, const char* name, int nresults, const A&... args) {
  PushScheduler(L);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    // The caller still gets the number of results it asked for, so Count can read the top of the
    // stack whether or not the call took place.
    for (int i = 0; i < nresults; ++i) lua_pushnil(L);
    return;
  }
  lua_getfield(L, -1, name);
  lua_remove(L, -2);
  try {
    detail::PushArgs(L, args...);
    ProtectedCall(L, static_cast<int>(sizeof...(A)), nresults);
  } catch (const ScriptError& e) {
    LogScriptError(name, e);
    for (int i = 0; i < nresults; ++i) lua_pushnil(L);
  }
}

// Ticks the coroutines of a state every frame; stops them when destroyed with its component.
struct StopOnExit {
  std::shared_ptr<StateToken> token;
  ~StopOnExit() {
    // Holding the token keeps it readable after the state has gone; a null L then means there is
    // nothing left to stop.
    if (!token || !token->L) return;
    try {
      Coroutines::StopAll(token->L);
    } catch (const std::exception& e) {  // a destructor must not throw
      engine::Log::Error(std::string("cannot stop the script coroutines: ") + e.what());
    }
  }
};

engine::FrameTask TickEveryFrame(std::shared_ptr<StateToken> token) {
  // The guard lives in the coroutine frame, so it runs both when the loop ends and when the task
  // is destroyed while suspended at co_await.
  StopOnExit guard{token};
  while (token->L) {
    Coroutines::Tick(token->L, engine::Time::deltaTime());
    co_await engine::NextFrame{};
  }
}

}  // namespace

void Coroutines::Install(lua_State* L) {
  PushScheduler(L);
  bool installed = lua_istable(L, -1);
  lua_pop(L, 1);
  // Running the chunk again would replace the module with one that has an empty task list, and the
  // coroutines already waiting would never be ticked again.
  if (installed) return;
  if (luaL_loadbuffer(L, kScheduler, sizeof(kScheduler) - 1, "=coroutines") != 0) {
    std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    throw std::logic_error(message);
  }
  // The chunk receives this function as its `...` and keeps it as `log`.
  lua_pushcfunction(L, &LuaEntry<&LogTaskError>);
  ProtectedCall(L, 1, 1);  // [scheduler]
  lua_pushlightuserdata(L, const_cast<char*>(&kTasksKey));
  lua_insert(L, -2);  // [key, scheduler]
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// A wait is reduced by deltaTime on each tick and ends at zero or below. With WaitForSeconds(0.5)
// and ticks of 0.2 the rest is 0.3, 0.1, then -0.1, so the third tick resumes it; the overshoot is
// not taken off the next wait.
void Coroutines::Tick(lua_State* L, double deltaTime) {
  detail::CallScope scope(L);
  detail::StackGuard guard(L);
  CallScheduler(L, "tick", 0, deltaTime);
}

size_t Coroutines::Count(lua_State* L) {
  detail::CallScope scope(L);
  detail::StackGuard guard(L);
  CallScheduler(L, "count", 1);
  // A nil from a missing scheduler or a failed call counts as 0. Stopped tasks are left out even
  // before the next tick removes them from the list.
  return lua_isnumber(L, -1) ? static_cast<size_t>(lua_tonumber(L, -1)) : 0;
}

void Coroutines::StopAll(lua_State* L) {
  detail::CallScope scope(L);
  detail::StackGuard guard(L);
  CallScheduler(L, "stopAll", 0);
}

// Call this once per state. Install can be repeated, but each call here starts another ticking
// task, and two of them would use up every wait twice as fast.
void HostCoroutines(lua_State* L, engine::Component& host) {
  Coroutines::Install(L);
  host.StartTask(TickEveryFrame(Data(L).token));
}

}  // namespace binding
