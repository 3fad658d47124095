#pragma once
// The on-screen joystick of a main view: its children "joystick_button" (the knob, with a
// controller "button"), "joystick_touch" (the area that takes the touches),
// "joystick_center" (the marker under the touch) and "joystick_arrow" (turned to the
// direction). All positions are stage positions (UI root coordinates, y down).
// A touch that begins in the area is tracked (one at a time): the marker goes under it;
// a begin on the knob itself is a button click. Once the touch moves more than
// kDeadZone from where it was last handled, every move puts the knob towards it, at
// most `radius` away from where the touch began, and fires onMove with the angle in
// degrees (0 right, 90 down). The end of the tracked touch sends the knob back to rest
// in kReturnSeconds and, when the touch had moved, fires onEnd.
#include <functional>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "engine/tween/TweenManager.h"
#include "engine/ui/UIEvents.h"
#include "engine/ui/UIObject.h"

class JoyStickModule {
 public:
  static constexpr float kDeadZone = 35;         // stage units on each axis
  static constexpr double kReturnSeconds = 0.3;  // the knob's way back to rest

  // Takes the four parts from `mainView`; throws std::runtime_error naming the first missing one.
  explicit JoyStickModule(engine::ui::UIObject& mainView);
  ~JoyStickModule();
  JoyStickModule(const JoyStickModule&) = delete;
  JoyStickModule& operator=(const JoyStickModule&) = delete;

  std::function<void(float angle)> onMove;
  std::function<void()> onEnd;
  // A touch began on the knob (the game's "button" press).
  std::function<void()> onButtonClick;

  void OnTouchBegin(const engine::ui::InputEvent& e);
  void OnTouchMove(const engine::ui::InputEvent& e);
  void OnTouchEnd(const engine::ui::InputEvent& e);

  int touchId = -1;
  int radius = 60;
  float _InitX = 0, _InitY = 0;
  float _startStageX = 0, _startStageY = 0;
  float _lastStageX = 0, _lastStageY = 0;
  float _touchStartX = 0, _touchStartY = 0;
  bool _touchMove = false;

  engine::ui::UIObject& button() const { return *_button; }
  engine::ui::UIObject& center() const { return *_center; }
  engine::ui::UIObject& arrow() const { return *_arrow; }
  // The knob's centre on the stage.
  glm::vec2 KnobCentre() const;

 private:
  void StopReturn();
  std::shared_ptr<engine::ui::UIObject> _button, _touchArea, _center, _arrow;
  std::shared_ptr<engine::ui::EventCallback> listener_;
  engine::tween::TweenId _tweener;
};
