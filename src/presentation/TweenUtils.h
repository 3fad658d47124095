#pragma once
// TweenUtils: the scripts animate plain values with the tweening library
// (engine/tween/TweenManager.h), which hands each new value to a Lua function, and
// configure the tweens they hold through a Tweening.Tweener handle.
//
// Ownership: the update function belongs to its tween, and every function or `self`
// given to a callback operation belongs to the callback; each is released exactly once,
// when the callback has run or when the tween ends (completed, killed, its target
// destroyed, or its Lua host closing, which drops the host's tweens before the state
// closes). A handle of a tween that ended acts as nil.
#include <memory>
#include <optional>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "binding/Binding.h"
#include "engine/tween/TweenManager.h"

// The script's handle of one tween (Tweening.Tweener).
struct TweenHandle {
  engine::tween::TweenId id;
};

class TweenUtils {
 public:
  using Handle = std::shared_ptr<TweenHandle>;  // nil for no tween
  using Func = binding::LuaFunction;

  static Handle TweenFloat(float start, float end, double duration, std::optional<Func> OnUpdate);
  static Handle TweenVector2(glm::vec2 start, glm::vec2 end, double duration, std::optional<Func> OnUpdate);
  static Handle TweenVector3(glm::vec3 start, glm::vec3 end, double duration, std::optional<Func> OnUpdate);
  static Handle TweenColor(binding::Color start, binding::Color end, double duration, std::optional<Func> OnUpdate);
  static Handle TweenShake(glm::vec3 start, double duration, Func OnUpdate, std::optional<float> strength,
                           std::optional<int32_t> vibrato, std::optional<float> randomness);

  // The chaining forms keep the tween's earlier action and run it first.
  static void AddOnComplete(const TweenHandle* tweener, Func func, std::optional<binding::LuaRef> self);
  static void SetOnComplete(const TweenHandle* tweener, Func func, std::optional<binding::LuaRef> self);
  static void AddOnKill(const TweenHandle* tweener, Func func, std::optional<binding::LuaRef> self);
  static void SetOnKill(const TweenHandle* tweener, Func func, std::optional<binding::LuaRef> self);

  static void SetEase(const TweenHandle* tweener, engine::tween::Ease ease);
  static void SetDelay(const TweenHandle* tweener, double delay);
  static void SetLoops(const TweenHandle* tweener, int32_t loops, std::optional<bool> yoyo);
  // `target`: a host object (the tween dies with it), a table, function, userdata or
  // string (the tween keeps it while it lives), or nil (no target).
  static void SetTarget(const TweenHandle* tweener, binding::LuaValue target);
  static void Kill(const TweenHandle* tweener, std::optional<bool> complete);

  // Drops every tween made through TweenUtils in the Lua state `L` (its host closing).
  static void KillScriptTweens(lua_State* L);

  // Whether the handle's tween is still alive (Tweening.Tweener.active).
  static bool IsActive(const TweenHandle& tweener);
};
