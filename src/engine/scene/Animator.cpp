/*
 * Runs a one-layer state machine over a shared, constant controller while keeping the parameters,
 * current state and time per animator. Advance moves the time, calls the clip events passed and
 * then tries one transition; SetController, Play and TakeTransition all change state through
 * Enter. Event handlers may call back into the animator, so Advance settles its own fields before
 * FireEvents, and FireEvents stops as soon as a handler has changed what is playing. Transition
 * conditions refer to parameters by index, so parameters_ must keep the controller's order.
 */
#include "engine/scene/Animator.h"

#include <cmath>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/frame/Time.h"
#include "engine/scene/AnimatorController.h"
#include "engine/scene/GameObject.h"

namespace engine {

namespace {
// Loops of one state passed in one advance whose events are called (a tiny length
// against a long frame must not call events without end).
constexpr int kMaxLoopsPerAdvance = 16;
}  // namespace

// New parameters go at the end, so the indices held by the controller's conditions stay valid. A
// repeated name keeps the existing type and value.
void Animator::AddParameter(std::string name, AnimatorControllerParameterType type, float initial) {
  if (Find(name)) return;
  parameters_.push_back({std::move(name), type, initial});
}

const AnimatorControllerParameter* Animator::Find(const std::string& name) const {
  for (const auto& p : parameters_)
    if (p.name == name) return &p;
  return nullptr;
}

void Animator::Set(const std::string& name, float value) {
  auto* p = const_cast<AnimatorControllerParameter*>(Find(name));
  if (!p) {
    Log::Warning(Format("Parameter '{0}' does not exist.", name));
    return;
  }
  p->value = value;
}

float Animator::GetFloat(const std::string& name) const {
  // An unknown name reads as 0 without a log entry, unlike Set.
  auto* p = Find(name);
  return p ? p->value : 0.0f;
}
void Animator::SetFloat(const std::string& name, float value) { Set(name, value); }
// Rounds to the nearest whole number, halves away from zero: 2.5 reads as 3.
int Animator::GetInteger(const std::string& name) const { return static_cast<int>(std::lround(GetFloat(name))); }
void Animator::SetInteger(const std::string& name, int value) { Set(name, static_cast<float>(value)); }
bool Animator::GetBool(const std::string& name) const { return GetFloat(name) != 0.0f; }
void Animator::SetBool(const std::string& name, bool value) { Set(name, value ? 1.0f : 0.0f); }
// The trigger stays set until a transition that tests it is taken, ResetTrigger is called or a new
// controller replaces the parameters.
void Animator::SetTrigger(const std::string& name) { Set(name, 1.0f); }
void Animator::ResetTrigger(const std::string& name) { Set(name, 0.0f); }

void Animator::SetController(std::shared_ptr<const AnimatorController> controller) {
  controller_ = std::move(controller);
  // Cleared before the null check, so that without a controller no old state index remains.
  state_ = -1;
  if (!controller_) return;
  parameters_ = controller_->parameters();
  Enter(controller_->defaultState(), 0.0f);
}

// Calls no events itself. Setting fresh_ lets the next Advance include an event exactly at the
// entry time, and the new entries_ value tells a running FireEvents that the state was entered
// again, even if it is the same one.
void Animator::Enter(int state, float normalizedTime) {
  state_ = state;
  time_ = normalizedTime;
  fresh_ = true;
  ++entries_;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
  AnimatorStateInfo info;
  if (layer != 0) {
    Log::Warning(Format("Animator {0}: there is no layer {1}", GetName(), layer));
    return info;
  }
  if (!controller_ || state_ < 0) return info;
  const AnimatorStateDesc& s = controller_->states()[static_cast<size_t>(state_)];
  info.shortName = s.name;
  info.fullPath = controller_->layerName() + "." + s.name;
  info.normalizedTime = time_;
  info.length = s.length;
  info.loop = s.loop;
  return info;
}

void Animator::Play(const std::string& state, int layer, float normalizedTime) {
  // No controller, a layer other than 0 and an unknown name all end as -1 and share one warning.
  // Playing the current state restarts it; starting at 0.5 skips an event at 0.2 but still calls
  // one at 0.5.
  const int index = controller_ && layer == 0 ? controller_->FindState(state) : -1;
  if (index < 0) {
    Log::Warning(Format("Animator {0}: there is no state {1} in layer {2}", GetName(), Log::Excerpt(state), layer));
    return;
  }
  Enter(index, std::isfinite(normalizedTime) ? normalizedTime : 0.0f);
}

void Animator::Update() { Advance(static_cast<float>(Time::deltaTime())); }

void Animator::Advance(float seconds) {
  // Written as !(seconds >= 0) so that NaN is refused along with negative values. Zero passes, and
  // still calls an event at the entry time and checks transitions.
  if (!controller_ || state_ < 0 || !(seconds >= 0) || !std::isfinite(seconds)) return;
  auto keep = controller_;  // an event may swap the controller
  const AnimatorStateDesc& s = keep->states()[static_cast<size_t>(state_)];
  const float from = time_;
  const bool fromInclusive = fresh_;
  // Cleared before the events run; clearing it afterwards would undo the mark set by a handler
  // that enters a state.
  fresh_ = false;
  // Time is counted in state lengths: 0.5 seconds at state speed 2 and length 4 adds 0.25. The
  // division needs a length above zero, which ControllerReader enforces. Time left over when a
  // transition is taken is not carried into the new state.
  time_ += seconds * speed * s.speed / s.length;
  if (!FireEvents(from, time_, fromInclusive)) return;
  TakeTransition();
}

bool Animator::FireEvents(float from, float to, bool fromInclusive) {
  const auto keep = controller_;
  const AnimatorStateDesc& s = keep->states()[static_cast<size_t>(state_)];
  if (s.events.empty() || to < from) return true;
  const uint64_t entry = entries_;
  // Holds a reference to this animator so that its members can still be read after a handler
  // destroys it.
  auto self = SharedFrom(this);
  // Loop k of the state covers normalised times k..k+1; a state that does not loop has
  // its events only in loop 0.
  const double firstLoop = std::floor(from);
  // Caps the work, not the time: going from 0 to 100 visits loops 0 to 16 and drops the events of
  // later loops, while time_ still becomes 100.
  const double lastLoop = s.loop ? std::min<double>(std::floor(to), firstLoop + kMaxLoopsPerAdvance) : 0.0;
  for (double k = s.loop ? firstLoop : 0.0; k <= lastLoop; ++k) {
    for (const AnimatorClipEvent& e : s.events) {
      const double at = k + e.time;
      // The start is excluded and the end included, so an event exactly on a frame boundary is
      // called once. Going from 0.8 to 1.2 in a looping state calls an event at 0.9 in loop 0 and
      // one at 0.1, as 1.1, in loop 1.
      const bool passed = (fromInclusive ? at >= from : at > from) && at <= to;
      if (!passed) continue;
      if (!gameObject().SendMessage(e.function, std::to_string(e.intParameter)))
        Log::Warning(Format("AnimationEvent '{0}' on state {1} has no receiver", e.function, s.name));
      // Checked after each call, before the next event: what remains belongs to a state entry that
      // is no longer current.
      if (IsDestroyed() || controller_ != keep || entries_ != entry) return false;
    }
  }
  return true;
}

bool Animator::TakeTransition() {
  const AnimatorController& c = *controller_;
  auto holds = [&](const AnimatorTransitionDesc& t) {
    for (const auto& cond : t.conditions)
      if ((parameters_[static_cast<size_t>(cond.parameter)].value != 0.0f) != cond.value) return false;
    // Compared with the total time, not the position within a loop: an exit time of 2.5 waits two
    // and a half lengths, and 0.5 already holds at 3.2.
    return !t.exitTime || time_ >= *t.exitTime;
  };
  const AnimatorTransitionDesc* taken = nullptr;
  for (const auto& t : c.transitions())
    if (t.from < 0 && t.to != state_ && holds(t)) {
      taken = &t;
      break;
    }
  if (!taken)
    for (const auto& t : c.transitions())
      if (t.from == state_ && holds(t)) {
        taken = &t;
        break;
      }
  if (!taken) return false;
  // Only triggers tested by the taken transition are used up; other set triggers remain for later,
  // and bools keep their value.
  for (const auto& cond : taken->conditions) {
    auto& p = parameters_[static_cast<size_t>(cond.parameter)];
    if (p.type == AnimatorControllerParameterType::Trigger) p.value = 0.0f;
  }
  Enter(taken->to, 0.0f);
  return true;
}

}  // namespace engine
