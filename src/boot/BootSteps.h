#pragma once
// The boot as a sequence: each stage (Main's Awake and Start, the game's start once the
// content is current, the game manager's Init) is a list of named steps run in order.
// Each step is logged as it starts ("boot <stage>: <step>"); a step that throws stops the
// rest of its stage, and the failure is logged with the step's name.
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/MonoSingleton.h"
#include "engine/scene/Object.h"

namespace GameHost {

struct BootStep {
  const char* name;
  std::function<void()> run;  // throws when the boot cannot go on
};

// Runs the steps of `stage`. With an `owner` (the component whose handler runs the stage)
// it also stops when a step destroyed the owner. True when every step ran and succeeded.
bool RunBootSteps(std::string_view stage, const engine::Object* owner, std::initializer_list<BootStep> steps);

// A step that creates the manager T (Instance, whose Init runs at once) from the
// collaborators `args`; it fails when that Init did not finish.
template <class T, class... Args>
BootStep CreateManager(const char* name, Args... args) {
  return {name, [args...] {
            if (!T::Instance(args...)->Initialised()) throw std::runtime_error("its Init did not finish");
          }};
}

}  // namespace GameHost
