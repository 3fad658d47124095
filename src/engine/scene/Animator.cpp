#include "engine/scene/Animator.h"

#include <cmath>

#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace engine {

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
  auto* p = Find(name);
  return p ? p->value : 0.0f;
}
void Animator::SetFloat(const std::string& name, float value) { Set(name, value); }
int Animator::GetInteger(const std::string& name) const { return static_cast<int>(std::lround(GetFloat(name))); }
void Animator::SetInteger(const std::string& name, int value) { Set(name, static_cast<float>(value)); }
bool Animator::GetBool(const std::string& name) const { return GetFloat(name) != 0.0f; }
void Animator::SetBool(const std::string& name, bool value) { Set(name, value ? 1.0f : 0.0f); }
void Animator::SetTrigger(const std::string& name) { Set(name, 1.0f); }
void Animator::ResetTrigger(const std::string& name) { Set(name, 0.0f); }

}  // namespace engine
