/*
 * Connects a JoyStickModule to the game scripts. Init builds the module and sets its three
 * callbacks, each of which goes through Report, so script errors are logged and do not reach the
 * touch handling.
 */
#include "presentation/JoyStick.h"

#include <exception>
#include <string>

#include "core/EntryPoints.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace {

// A script error stays inside the touch that caused it.
template <class... A>
void Report(const char* function, const A&... args) {
  try {
    GameHost::CallEntryPoint(function, args...);
  } catch (const binding::ScriptError& e) {
    engine::Log::Error(e.Describe());
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
  }
}

}  // namespace

void JoyStick::Init(const std::shared_ptr<engine::ui::UIObject>& view) {
  // The old joystick goes first, so its listeners are removed before new ones are added and a
  // failed Init leaves none behind.
  OnDestroy();
  if (!view) {
    engine::Log::Error("JoyStick.Init: no view");
    return;
  }
  try {
    joystick = std::make_unique<JoyStickModule>(*view);
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format("JoyStick.Init: {0}; there is no joystick", e.what()));
    return;
  }
  // Set only after the module was built, so mainView and joystick are either both set or both
  // empty.
  mainView = view;
  joystick->onMove = [](float angle) { Report("GameLogic.OnJoystickMove", angle); };
  joystick->onEnd = [] { Report("GameLogic.OnJoystickEnd"); };
  joystick->onButtonClick = [] { Report("GameLogic.OnButtonClick"); };
}

void JoyStick::OnDestroy() {
  joystick.reset();
  mainView.reset();
}
