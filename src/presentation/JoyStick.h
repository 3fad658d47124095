#pragma once
// The joystick component: Init(mainView) builds the JoyStickModule on a view and passes
// its events to the game scripts: every move to "GameLogic.OnJoystickMove" with the
// angle, the end to "GameLogic.OnJoystickEnd", a touch that begins on the knob to
// "GameLogic.OnButtonClick". A view without the joystick's parts logs one error and
// leaves the component without a joystick. OnDestroy (also when the component goes)
// drops the joystick and its touch listeners.
#include <memory>

#include "engine/scene/Component.h"
#include "engine/ui/UIObject.h"
#include "presentation/JoyStickModule.h"

class JoyStick : public engine::Component {
 public:
  std::shared_ptr<engine::ui::UIObject> mainView;
  std::unique_ptr<JoyStickModule> joystick;

  // A second Init replaces the joystick of the first.
  void Init(const std::shared_ptr<engine::ui::UIObject>& view);
  void OnDestroy() override;
};
