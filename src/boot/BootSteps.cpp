/*
 * Runs a stage's steps in order and reports the first failure as a logged false, while a foreign
 * exception passes through to its own handler.
 */
#include "boot/BootSteps.h"

#include <exception>

#include "engine/base/ForeignException.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace GameHost {

bool RunBootSteps(std::string_view stage, const engine::Object* owner, std::initializer_list<BootStep> steps) {
  for (const BootStep& step : steps) {
    engine::Log::Info(engine::Format("boot {0}: {1}", stage, step.name));
    try {
      step.run();
    } catch (const std::exception& e) {
      engine::Log::Error(engine::Format("boot {0} stopped: {1} failed: {2}", stage, step.name, e.what()));
      return false;
    } catch (...) {
      if (engine::IsForeignException()) throw;  // a Lua error on its way to its pcall
      engine::Log::Error(engine::Format("boot {0} stopped: {1} failed: unknown exception", stage, step.name));
      return false;
    }
    // Tested after each step, because a step may run code that destroys the owner. The last step
    // counts too: if the third of three destroys it, the result is false although all three ran.
    if (owner && owner->IsDestroyed()) {
      engine::Log::Warning(
          engine::Format("boot {0} stopped after {1}: \"{2}\" was destroyed", stage, step.name, owner->GetName()));
      return false;
    }
  }
  return true;
}

}  // namespace GameHost
