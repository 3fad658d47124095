#pragma once
// An animator: named parameters (float, int, bool, trigger) and, with a controller
// (AnimatorController.h), one layer (layer 0) of states played in engine time. The
// headless engine draws no animation; what it keeps is what the game reads: the current
// state by full name ("Base Layer.Run"), its normalised time (0 at the state's start, 1
// after one length; it goes on counting past 1, also for a state that does not loop),
// the transitions taken as their conditions hold, and the clip events, each calling its
// function with its int on the animator's object through send-message
// (GameObject::SendMessage, the int as text) when the state's time passes it.
// Every frame (Update) the animator advances by the scaled frame time × `speed`, calls
// the events passed, then takes the first transition that holds: those from "Any State"
// first (never into the current state), then those of the current state, in the
// controller's order. A taken transition enters its state at time 0 at once.
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/Component.h"

namespace engine {

class AnimatorController;

enum class AnimatorControllerParameterType { Float = 1, Int = 3, Bool = 4, Trigger = 9 };

struct AnimatorControllerParameter {
  std::string name;
  AnimatorControllerParameterType type = AnimatorControllerParameterType::Float;
  float value = 0.0f;  // numbers as they are; bool and trigger as 0 / 1
};

struct AnimatorStateInfo {
  std::string fullPath;  // "Base Layer.Run"; empty without a controller
  std::string shortName;
  float normalizedTime = 0;
  float length = 0;  // seconds
  bool loop = false;
  // The state's full name or its short name.
  bool IsName(const std::string& name) const { return !name.empty() && (name == fullPath || name == shortName); }
};

class Animator : public Component {
 public:
  const std::vector<AnimatorControllerParameter>& parameters() const { return parameters_; }
  int parameterCount() const { return static_cast<int>(parameters_.size()); }
  // Adds a parameter (the controller's definition); a second one of the same name is ignored.
  void AddParameter(std::string name, AnimatorControllerParameterType type, float initial = 0.0f);

  // Unknown names log a warning and change nothing (reads give 0 / false).
  float GetFloat(const std::string& name) const;
  void SetFloat(const std::string& name, float value);
  int GetInteger(const std::string& name) const;
  void SetInteger(const std::string& name, int value);
  bool GetBool(const std::string& name) const;
  void SetBool(const std::string& name, bool value);
  void SetTrigger(const std::string& name);
  void ResetTrigger(const std::string& name);

  // Swaps the controller: the parameters become the new controller's (at their
  // defaults) and the layer starts over in its default state. nullptr: no controller
  // (parameters kept, nothing plays).
  void SetController(std::shared_ptr<const AnimatorController> controller);
  const std::shared_ptr<const AnimatorController>& controller() const { return controller_; }
  // Has a controller to play.
  bool isInitialized() const { return controller_ != nullptr; }
  // Layer 0's state (any other layer: an empty info, with a warning).
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
  // Enters a state by short or full name at `normalizedTime`; an unknown one is a warning.
  void Play(const std::string& state, int layer = 0, float normalizedTime = 0.0f);

  // Multiplies the rate time passes at; 0 holds the state.
  float speed = 1.0f;
  void Update() override;
  // Advances by `seconds` of state time (Update does it with the frame time).
  void Advance(float seconds);

 private:
  const AnimatorControllerParameter* Find(const std::string& name) const;
  void Set(const std::string& name, float value);
  void Enter(int state, float normalizedTime);
  // Calls the events between the old and new time; false when a call swapped the
  // controller, left the state, or destroyed this animator.
  bool FireEvents(float from, float to, bool fromInclusive);
  bool TakeTransition();
  std::vector<AnimatorControllerParameter> parameters_;
  std::shared_ptr<const AnimatorController> controller_;
  int state_ = -1;
  float time_ = 0;
  bool fresh_ = false;     // entered and not yet advanced: an event at 0 is still ahead
  uint64_t entries_ = 0;  // counts state entries: an event call that re-enters shows
};

}  // namespace engine
