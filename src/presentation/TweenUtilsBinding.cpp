/*
 * Opens the tween functions, the ease values and the tween handle to Lua scripts. BindTweenUtils
 * registers static functions only, so scripts need no TweenUtils object, and it ties the tweens'
 * lifetime to the state. BindTweening registers the two types that those functions exchange with
 * scripts.
 */
#include "presentation/TweenUtilsBinding.h"

#include <string>
#include <utility>
#include <vector>

#include "binding/Binding.h"
#include "presentation/TweenUtils.h"

void BindTweenUtils(lua_State* L) {
  // OnComplete and AddOnComplete are two script names for the same function, so a change to
  // AddOnComplete reaches both.
  binding::Class<TweenUtils>(L, "TweenUtils")
      .StaticFunction("TweenFloat", &TweenUtils::TweenFloat)
      .StaticFunction("TweenVector2", &TweenUtils::TweenVector2)
      .StaticFunction("TweenVector3", &TweenUtils::TweenVector3)
      .StaticFunction("TweenColor", &TweenUtils::TweenColor)
      .StaticFunction("TweenShake", &TweenUtils::TweenShake)
      .StaticFunction("OnComplete", &TweenUtils::AddOnComplete)
      .StaticFunction("AddOnComplete", &TweenUtils::AddOnComplete)
      .StaticFunction("SetOnComplete", &TweenUtils::SetOnComplete)
      .StaticFunction("AddOnKill", &TweenUtils::AddOnKill)
      .StaticFunction("SetOnKill", &TweenUtils::SetOnKill)
      .StaticFunction("SetEase", &TweenUtils::SetEase)
      .StaticFunction("SetDelay", &TweenUtils::SetDelay)
      .StaticFunction("SetLoops", &TweenUtils::SetLoops)
      .StaticFunction("SetTarget", &TweenUtils::SetTarget)
      .StaticFunction("Kill", &TweenUtils::Kill);
  // The host's tweens go before the state closes: their functions and targets are
  // references into it.
  binding::BeforeClose(L, [L] { TweenUtils::KillScriptTweens(L); });
}

void BindTweening(lua_State* L) {
  // The names and values come from the engine's own list, so an ease added there needs no edit
  // here.
  std::vector<std::pair<std::string, int64_t>> eases;
  for (const auto& e : engine::tween::EaseNames()) eases.emplace_back(e.name, static_cast<int64_t>(e.ease));
  binding::detail::RegisterEnum(L, "Tweening.Ease", &typeid(engine::tween::Ease), std::move(eases));
  binding::Class<TweenHandle>(L, "Tweening.Tweener").Property("active", &TweenUtils::IsActive);
}
