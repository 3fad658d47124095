/*
 * Drives the scripts' global frame functions from the engine's component callbacks. LuaLooper
 * turns elapsed time into fixed steps and forwards to FrameCalls, which looks each function up by
 * name and calls it protected. The shared token tells whether the state is still open, so it is
 * checked before the state is used.
 */
#include "binding/Looper.h"

#include "binding/Call.h"
#include "binding/StateData.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/frame/Time.h"

namespace binding {

FrameCalls::FrameCalls(lua_State* L) : token_(Data(L).token) {}

bool FrameCalls::Alive() const { return token_ && token_->L; }

template <class... A>
void FrameCalls::CallGlobal(const char* name, const A&... args) {
  lua_State* L = token_ ? token_->L : nullptr;
  if (!L) return;
  detail::CallScope scope(L);
  detail::StackGuard guard(L);
  lua_pushstring(L, name);
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_type(L, -1) != LUA_TFUNCTION) return;
  try {
    detail::PushArgs(L, args...);
    ProtectedCall(L, static_cast<int>(sizeof...(A)), 0);
  } catch (const ScriptError& e) {
    ++errors_;
    if (loggedFrame_ == frame_) return;
    // loggedFrame_ starts at UINT64_MAX, so an error in frame 0, before any BeginFrame, is still
    // logged.
    loggedFrame_ = frame_;
    LogScriptError(name, e);
  }
}

void FrameCalls::BeginFrame() {
  ++frame_;
  if (Alive()) token_->DrainPending();
}

void FrameCalls::Update(double deltaTime, double unscaledDeltaTime) { CallGlobal("Update", deltaTime, unscaledDeltaTime); }

void FrameCalls::LateUpdate() { CallGlobal("LateUpdate"); }

void FrameCalls::FixedUpdate(double fixedDeltaTime) { CallGlobal("FixedUpdate", fixedDeltaTime); }

void LuaLooper::SetState(lua_State* L) { calls_ = L ? std::make_unique<FrameCalls>(L) : nullptr; }

void LuaLooper::Update() {
  if (!calls_) return;
  calls_->BeginFrame();
  const double step = engine::Settings::GetNumber("fixedDeltaTime");
  constexpr int kMaxStepsPerFrame = 5;
  if (step > 0) {
    // With a step of 0.02 and 0.05 s elapsed, two steps run and about 0.01 carries over. With 0.2
    // s, five steps run, about 0.1 is left, and the reset below discards it.
    fixedTime_ += engine::Time::deltaTime();
    for (int n = 0; fixedTime_ >= step && n < kMaxStepsPerFrame; ++n) {
      fixedTime_ -= step;
      calls_->FixedUpdate(step);
    }
    if (fixedTime_ >= step) fixedTime_ = 0;  // too far behind: drop the backlog
  }
  calls_->Update(engine::Time::deltaTime(), engine::Time::unscaledDeltaTime());
}

void LuaLooper::LateUpdate() {
  if (calls_) calls_->LateUpdate();
}

}  // namespace binding
