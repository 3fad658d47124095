#pragma once
// Animator controllers (asset kind "animator", source files "*.controller"): one layer of
// states, the parameters the transitions read, and the clip events of each state.
//   {"layer": "Base Layer",                 optional, the default shown
//    "parameters": [{"name": "bRun", "type": "bool" | "trigger" | "float" | "int",
//                    "default": false | number}],
//    "defaultState": "Idle",                optional: the first state
//    "states": [{"name": "Idle", "length": seconds > 0, "speed": >= 0 (1), "loop": bool (true),
//                "events": [{"time": 0..1 (normalised), "function": "OnStep", "int": 0}]}],
//    "transitions": [{"from": "Idle" | "Any State", "to": "Run",
//                     "conditions": [{"parameter": "bRun", "value": true}],
//                     "exitTime": normalised time (optional)}]}
// A transition needs a condition or an exit time; conditions read bool parameters (the
// value they must have) or triggers (value true; taking the transition resets it).
// Unknown keys, states and parameters, duplicate names and values of the wrong kind are
// refused with the path of the offending entry.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/scene/Animator.h"
#include "engine/scene/Object.h"

namespace engine {

struct AnimatorClipEvent {
  float time = 0;  // normalised, 0..1
  std::string function;
  int intParameter = 0;
};

struct AnimatorStateDesc {
  std::string name;
  float length = 1;
  float speed = 1;
  bool loop = true;
  std::vector<AnimatorClipEvent> events;  // by time
};

struct AnimatorTransitionDesc {
  int from = -1;  // state index; -1: any state
  int to = 0;
  struct Condition {
    int parameter = 0;  // index into parameters
    bool value = true;
  };
  std::vector<Condition> conditions;
  std::optional<float> exitTime;
};

class AnimatorController : public Object {
 public:
  static constexpr const char* kKind = "animator";
  static constexpr const char* kAnyState = "Any State";
  static constexpr size_t kMaxEntries = 10000;  // states, parameters, transitions, events each

  // Throws std::invalid_argument naming the offending entry.
  static std::shared_ptr<AnimatorController> Parse(std::string_view json);
  // nullptr with `error` set when the text is not a controller.
  static std::shared_ptr<AnimatorController> TryParse(std::string_view json, std::string* error);
  const char* TypeName() const override { return "AnimatorController"; }

  const std::string& layerName() const { return layer_; }
  const std::vector<AnimatorControllerParameter>& parameters() const { return parameters_; }
  const std::vector<AnimatorStateDesc>& states() const { return states_; }
  const std::vector<AnimatorTransitionDesc>& transitions() const { return transitions_; }
  int defaultState() const { return defaultState_; }
  // By short name ("Run") or full name ("Base Layer.Run"); -1 when there is none.
  int FindState(std::string_view name) const;

 private:
  friend struct ControllerReader;
  std::string layer_ = "Base Layer";
  std::vector<AnimatorControllerParameter> parameters_;
  std::vector<AnimatorStateDesc> states_;
  std::vector<AnimatorTransitionDesc> transitions_;
  int defaultState_ = 0;
};

}  // namespace engine
