#include "presentation/TweenUtils.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "binding/Call.h"

namespace {

using engine::tween::TweenId;
using engine::tween::TweenManager;
using engine::tween::Value;

TweenManager& Manager() { return TweenManager::Instance(); }

// The tween of a handle, or a dead id (nil, a stale handle).
TweenId Live(const TweenHandle* tweener) {
  return tweener && Manager().IsAlive(tweener->id) ? tweener->id : TweenId{};
}

void CheckSeconds(const char* operation, const char* what, double seconds) {
  if (!std::isfinite(seconds) || seconds < 0)
    throw std::invalid_argument(std::string("TweenUtils.") + operation + ": " + what +
                                " must be a finite number of seconds, at least 0 (got " + std::to_string(seconds) +
                                ")");
}

// Calls a script function; a script error goes on as an exception whose text holds the
// traceback, for the tweening library to log.
template <class... A>
void CallScript(const binding::LuaFunction& f, const A&... args) {
  try {
    f.Call<void>(args...);
  } catch (const binding::ScriptError& e) {
    throw std::runtime_error(e.Describe());
  }
}

// Values as the scripts see them: a number, or a vector or colour table.
template <int Dims>
struct Kind;
template <>
struct Kind<1> {
  static Value Of(float v) { return {v, 0, 0, 0}; }
  static float Back(const Value& v) { return v.x; }
};
template <>
struct Kind<2> {
  static Value Of(glm::vec2 v) { return {v.x, v.y, 0, 0}; }
  static glm::vec2 Back(const Value& v) { return {v.x, v.y}; }
};
template <>
struct Kind<3> {
  static Value Of(glm::vec3 v) { return {v.x, v.y, v.z, 0}; }
  static glm::vec3 Back(const Value& v) { return {v.x, v.y, v.z}; }
};
template <>
struct Kind<4> {
  static Value Of(binding::Color c) { return {c.r, c.g, c.b, c.a}; }
  static binding::Color Back(const Value& v) { return {v.x, v.y, v.z, v.w}; }
};

// Float tweens hand their frame's values to one Lua loop that calls each update function
// in turn (the manager's batches): one protected call per frame instead of one per tween.
// The loop finds the functions in a table by tween key and notes in `position` the next
// entry, so that after an error in one function the rest of the frame goes on.
const char kBatchChunk[] = R"(
local ffi = require("ffi")
ffi.cdef("typedef struct { double value; int32_t key; int32_t skip; } gh_tween_batch_entry;")
local entries_t, cell_t = ffi.typeof("gh_tween_batch_entry*"), ffi.typeof("int32_t*")
local fns = {}
return fns, function(entries, count, position)
  local e, pos = ffi.cast(entries_t, entries), ffi.cast(cell_t, position)
  for i = pos[0], count - 1 do
    local x = e[i]
    if x.skip ~= 0 then return i end
    pos[0] = i + 1
    local f = fns[x.key]
    if f then f(x.value) end
  end
  return count
end
)";
static_assert(sizeof(engine::tween::BatchEntry) == 16);

// Registry keys (addresses) of a state's function table and loop.
const char kBatchFunctionsKey = 0;
const char kBatchLoopKey = 0;

void PushRegistry(lua_State* L, const char* key) {
  lua_pushlightuserdata(L, const_cast<char*>(key));
  lua_rawget(L, LUA_REGISTRYINDEX);
}

// Pushes the state's function table, installing the loop first; false (nothing pushed)
// without ffi: the tweens then call their functions one by one.
bool PushBatchFunctions(lua_State* L) {
  PushRegistry(L, &kBatchFunctionsKey);
  if (lua_istable(L, -1)) return true;
  lua_pop(L, 1);
  if (luaL_loadbuffer(L, kBatchChunk, sizeof(kBatchChunk) - 1, "=tweenbatch") != 0 || lua_pcall(L, 0, 2, 0) != 0) {
    lua_pop(L, 1);
    return false;
  }
  for (const char* key : {&kBatchLoopKey, &kBatchFunctionsKey}) {
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  PushRegistry(L, &kBatchFunctionsKey);
  return true;
}

class ScriptBatch final : public engine::tween::BatchReceiver {
 public:
  size_t Deliver(const void* owner, engine::tween::BatchEntry* entries, size_t count) override {
    auto* L = static_cast<lua_State*>(const_cast<void*>(owner));
    int32_t position = 0;
    for (;;) {
      const int32_t from = position;
      try {
        binding::detail::CallScope scope(L);
        binding::detail::StackGuard guard(L);
        PushRegistry(L, &kBatchLoopKey);
        lua_pushlightuserdata(L, entries);
        lua_pushinteger(L, static_cast<lua_Integer>(count));
        lua_pushlightuserdata(L, &position);
        binding::ProtectedCall(L, 3, 1);
        return static_cast<size_t>(lua_tointeger(L, -1));
      } catch (const binding::ScriptError& e) {
        engine::tween::ReportCallbackError(std::runtime_error(e.Describe()));
      }
      // No function ran (the state refused the call), or all did: the frame's values end
      // here. An entry marked stale (its tween ended, the state closing) is not reached
      // through the state again.
      if (position == from || static_cast<size_t>(position) >= count) return count;
      if (entries[position].skip) return static_cast<size_t>(position);
    }
  }
};

ScriptBatch scriptBatch;  // no state of its own: each Lua state keeps its loop

// The update function lives in one holder shared by the sink and the completion action
// that releases it; whatever happens, it goes with the tween.
struct ScriptUpdate {
  binding::LuaFunction func;
  int32_t batchKey = -1;  // its key in the state's batch table, or -1

  void Release() {
    Unbatch();
    func.Release();
  }
  ~ScriptUpdate() { Unbatch(); }
  void Unbatch() {
    lua_State* L = batchKey >= 0 ? func.State() : nullptr;
    if (L) {
      binding::detail::StackGuard guard(L);
      PushRegistry(L, &kBatchFunctionsKey);
      if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_rawseti(L, -2, batchKey);
      }
    }
    batchKey = -1;
  }
};
using UpdateHolder = std::shared_ptr<ScriptUpdate>;

// Lets a float tween hand its values to the state's loop.
void Batch(TweenId id, ScriptUpdate& update) {
  lua_State* L = update.func.State();
  if (!L) return;
  binding::detail::StackGuard guard(L);
  if (!lua_checkstack(L, 4) || !PushBatchFunctions(L)) return;
  update.batchKey = static_cast<int32_t>(id.index);
  update.func.Push(L);
  lua_rawseti(L, -2, update.batchKey);
  Manager().SetBatch(id, &scriptBatch, update.batchKey);
}

template <int Dims>
engine::tween::Sink SinkOf(const UpdateHolder& update) {
  return [update](const Value& v) {
    if (!update->func.Empty()) CallScript(update->func, Kind<Dims>::Back(v));
  };
}

// Steps shared by every value tween: the source answers the start, the completion
// releases the update function, the tween belongs to the update function's Lua state.
template <int Dims, class Make>
TweenUtils::Handle Start(const char* operation, double duration, binding::LuaFunction OnUpdate, const Value& start,
                         Make make) {
  if (OnUpdate.Empty()) return nullptr;
  CheckSeconds(operation, "duration", duration);
  auto update = std::make_shared<ScriptUpdate>();
  update->func = std::move(OnUpdate);
  const void* owner = update->func.State();
  const TweenId id = make([start] { return start; }, SinkOf<Dims>(update));
  Manager().SetOwner(id, owner);
  Manager().SetOnComplete(id, [update] { update->Release(); });
  if constexpr (Dims == 1) Batch(id, *update);
  return std::make_shared<TweenHandle>(TweenHandle{id});
}

template <int Dims, class V>
TweenUtils::Handle ValueTween(const char* operation, const V& start, const V& end, double duration,
                              binding::LuaFunction OnUpdate, bool linear) {
  auto handle = Start<Dims>(operation, duration, std::move(OnUpdate), Kind<Dims>::Of(start),
                            [&](engine::tween::Source source, engine::tween::Sink sink) {
                              return Manager().To(Dims, std::move(source), std::move(sink), Kind<Dims>::Of(end),
                                                  duration);
                            });
  if (handle && linear) Manager().SetEase(handle->id, engine::tween::Ease::Linear);
  return handle;
}

// The action a callback operation installs: the earlier action first (chaining forms),
// then `func(self)`; `func` and `self` are released after their call, also when it
// raised, and the error goes on to the library.
engine::tween::Action Callback(engine::tween::Action earlier, binding::LuaFunction func, binding::LuaRef self) {
  return [earlier = std::move(earlier), func = std::move(func), self = std::move(self)]() mutable {
    if (earlier) {
      try {
        earlier();
      } catch (const std::exception& e) {
        engine::tween::ReportCallbackError(e);
      }
    }
    struct Release {
      binding::LuaFunction& func;
      binding::LuaRef& self;
      ~Release() {
        func.Release();
        self.Release();
      }
    } release{func, self};
    if (!func.Empty()) CallScript(func, self);
  };
}

enum class Event { Complete, Kill };

void Attach(Event event, bool chain, const TweenHandle* tweener, binding::LuaFunction func, binding::LuaRef self) {
  const TweenId id = Live(tweener);
  if (id.generation == 0) return;  // func and self go with the arguments
  TweenManager& m = Manager();
  engine::tween::Action earlier;
  if (chain) earlier = event == Event::Complete ? m.TakeOnComplete(id) : m.TakeOnKill(id);
  auto action = Callback(std::move(earlier), std::move(func), std::move(self));
  if (event == Event::Complete)
    m.SetOnComplete(id, std::move(action));
  else
    m.SetOnKill(id, std::move(action));
}

}  // namespace

TweenUtils::Handle TweenUtils::TweenFloat(float start, float end, double duration, std::optional<Func> OnUpdate) {
  return ValueTween<1>("TweenFloat", start, end, duration, std::move(OnUpdate).value_or(Func{}), true);
}

TweenUtils::Handle TweenUtils::TweenVector2(glm::vec2 start, glm::vec2 end, double duration, std::optional<Func> OnUpdate) {
  return ValueTween<2>("TweenVector2", start, end, duration, std::move(OnUpdate).value_or(Func{}), false);
}

TweenUtils::Handle TweenUtils::TweenVector3(glm::vec3 start, glm::vec3 end, double duration, std::optional<Func> OnUpdate) {
  return ValueTween<3>("TweenVector3", start, end, duration, std::move(OnUpdate).value_or(Func{}), false);
}

TweenUtils::Handle TweenUtils::TweenColor(binding::Color start, binding::Color end, double duration, std::optional<Func> OnUpdate) {
  return ValueTween<4>("TweenColor", start, end, duration, std::move(OnUpdate).value_or(Func{}), false);
}

TweenUtils::Handle TweenUtils::TweenShake(glm::vec3 start, double duration, Func OnUpdate,
                                          std::optional<float> strength, std::optional<int32_t> vibrato,
                                          std::optional<float> randomness) {
  engine::tween::ShakeOptions options;
  options.strength = strength.value_or(3);
  options.vibrato = vibrato.value_or(10);
  options.randomness = randomness.value_or(90);
  if (!std::isfinite(options.strength) || !std::isfinite(options.randomness))
    throw std::invalid_argument("TweenUtils.TweenShake: strength and randomness must be finite numbers");
  if (options.vibrato < 0) throw std::invalid_argument("TweenUtils.TweenShake: vibrato must be at least 0");
  return Start<3>("TweenShake", duration, std::move(OnUpdate), Kind<3>::Of(start),
                  [&](engine::tween::Source source, engine::tween::Sink sink) {
                    return Manager().Shake(std::move(source), std::move(sink), duration, options);
                  });
}

void TweenUtils::AddOnComplete(const TweenHandle* tweener, Func func, std::optional<binding::LuaRef> self) {
  Attach(Event::Complete, true, tweener, std::move(func), std::move(self).value_or(binding::LuaRef{}));
}

void TweenUtils::SetOnComplete(const TweenHandle* tweener, Func func, std::optional<binding::LuaRef> self) {
  Attach(Event::Complete, false, tweener, std::move(func), std::move(self).value_or(binding::LuaRef{}));
}

void TweenUtils::AddOnKill(const TweenHandle* tweener, Func func, std::optional<binding::LuaRef> self) {
  Attach(Event::Kill, true, tweener, std::move(func), std::move(self).value_or(binding::LuaRef{}));
}

void TweenUtils::SetOnKill(const TweenHandle* tweener, Func func, std::optional<binding::LuaRef> self) {
  Attach(Event::Kill, false, tweener, std::move(func), std::move(self).value_or(binding::LuaRef{}));
}

void TweenUtils::SetEase(const TweenHandle* tweener, engine::tween::Ease ease) {
  if (!engine::tween::EaseFromInt(static_cast<int64_t>(ease)))
    throw std::invalid_argument("TweenUtils.SetEase: " + std::to_string(static_cast<int64_t>(ease)) +
                                " is no Tweening.Ease");
  Manager().SetEase(Live(tweener), ease);
}

void TweenUtils::SetDelay(const TweenHandle* tweener, double delay) {
  CheckSeconds("SetDelay", "delay", delay);
  Manager().SetDelay(Live(tweener), delay);
}

void TweenUtils::SetLoops(const TweenHandle* tweener, int32_t loops, std::optional<bool> yoyo) {
  if (loops < -1)
    throw std::invalid_argument("TweenUtils.SetLoops: loops must be -1 (endless) or a count from 0 (got " +
                                std::to_string(loops) + ")");
  using engine::tween::LoopType;
  Manager().SetLoops(Live(tweener), loops, yoyo.value_or(false) ? LoopType::Yoyo : LoopType::Restart);
}

void TweenUtils::SetTarget(const TweenHandle* tweener, binding::LuaValue target) {
  const TweenId id = Live(tweener);
  engine::tween::Target t;
  switch (target.Type()) {
    case LUA_TNONE:
    case LUA_TNIL:
      break;
    case LUA_TTABLE:
    case LUA_TFUNCTION:
    case LUA_TTHREAD:
    case LUA_TLIGHTUSERDATA:
    case LUA_TUSERDATA:
    case LUA_TSTRING: {
      binding::Box* box = binding::ToBox(target.L, target.index);
      if (box && box->kind == binding::Box::Engine) {
        std::shared_ptr<engine::Object> object = box->weak.lock();
        t.key = object.get();
        t.object = object;
        t.hasObject = true;
        break;
      }
      // Strings are interned: equal texts give one key while the tween keeps its own.
      t.key = target.Type() == LUA_TSTRING ? static_cast<const void*>(lua_tostring(target.L, target.index))
                                           : lua_topointer(target.L, target.index);
      t.keep = std::make_shared<binding::LuaRef>(target.Ref());
      break;
    }
    default:
      throw std::invalid_argument(std::string("TweenUtils.SetTarget: a target is a host object, table, function, "
                                              "userdata or string, not a ") +
                                  lua_typename(target.L, target.Type()));
  }
  Manager().SetTarget(id, std::move(t));
}

void TweenUtils::Kill(const TweenHandle* tweener, std::optional<bool> complete) {
  Manager().Kill(Live(tweener), complete.value_or(false));
}

void TweenUtils::KillScriptTweens(lua_State* L) { Manager().KillOwnedBy(L); }

bool TweenUtils::IsActive(const TweenHandle& tweener) { return Manager().IsAlive(tweener.id); }
