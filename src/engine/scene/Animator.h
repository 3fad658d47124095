#pragma once
// An animator with named parameters (float, int, bool, trigger) as its controller
// defines them. The headless engine plays no animation; parameters hold their values.
#include <string>
#include <vector>

#include "engine/scene/Component.h"

namespace engine {

enum class AnimatorControllerParameterType { Float = 1, Int = 3, Bool = 4, Trigger = 9 };

struct AnimatorControllerParameter {
  std::string name;
  AnimatorControllerParameterType type = AnimatorControllerParameterType::Float;
  float value = 0.0f;  // numbers as they are; bool and trigger as 0 / 1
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

 private:
  const AnimatorControllerParameter* Find(const std::string& name) const;
  void Set(const std::string& name, float value);
  std::vector<AnimatorControllerParameter> parameters_;
};

}  // namespace engine
