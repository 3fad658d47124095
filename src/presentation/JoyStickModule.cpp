/*
 * Follows one touch on a joystick view and turns it into knob positions and callbacks. A single
 * listener on the touch area forwards begin, move and end to the module. touchId is the gate: a
 * begin claims it while it is -1, moves and ends of other touches are ignored, and the matching
 * end frees it. Positions are worked out on the stage and converted to parent-relative corners
 * only when an object is placed.
 */
#include "presentation/JoyStickModule.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/base/Format.h"

namespace {

using engine::ui::UIObject;

// Stage position of an object's top-left corner: its own and its parents' offsets.
glm::vec2 StageXY(const UIObject& object) {
  glm::vec2 at(0);
  for (const UIObject* o = &object; o; o = o->parent()) at += glm::vec2(o->x(), o->y());
  return at;
}

// The local position that puts an object's centre on a stage point, and the move there.
glm::vec2 CornerFor(const UIObject& object, glm::vec2 stageCentre) {
  const glm::vec2 parent = object.parent() ? StageXY(*object.parent()) : glm::vec2(0);
  // For a stage centre of (200, 300), a parent at (50, 100) and an object of 40 by 40, the corner
  // is (130, 180).
  return stageCentre - parent - glm::vec2(object.width(), object.height()) * 0.5f;
}
void CentreOn(UIObject& object, glm::vec2 stageCentre) {
  const glm::vec2 at = CornerFor(object, stageCentre);
  object.SetXY(at.x, at.y);
}

// Hands the joystick's touch events to the module while it lives.
class TouchListener : public engine::ui::EventCallback {
 public:
  explicit TouchListener(JoyStickModule& module) : module_(&module) {}
  void Invoke(const std::shared_ptr<engine::ui::EventContext>& context) override {
    // The event system shares ownership of the listener, so it can outlive the module; after
    // Detach it ignores whatever still arrives.
    if (!module_) return;
    switch (context->type) {
      case engine::ui::EventType::TouchBegin: module_->OnTouchBegin(context->inputEvent); break;
      case engine::ui::EventType::TouchMove: module_->OnTouchMove(context->inputEvent); break;
      case engine::ui::EventType::TouchEnd: module_->OnTouchEnd(context->inputEvent); break;
      default: break;
    }
  }
  void Detach() { module_ = nullptr; }

 private:
  JoyStickModule* module_;
};

constexpr engine::ui::EventType kTouchEvents[] = {engine::ui::EventType::TouchBegin, engine::ui::EventType::TouchMove,
                                                  engine::ui::EventType::TouchEnd};

}  // namespace

JoyStickModule::JoyStickModule(UIObject& mainView) {
  // Keeps a shared reference to each part, so the parts outlive a view that is dropped first. A
  // missing part throws before any listener is added, which leaves nothing to undo.
  auto part = [&mainView](const char* name) {
    UIObject* child = mainView.GetChild(name);
    if (!child) throw std::runtime_error(engine::Format("the joystick view {0} has no \"{1}\"", mainView.name(), name));
    return child->shared_from_this();
  };
  _button = part("joystick_button");
  _touchArea = part("joystick_touch");
  _center = part("joystick_center");
  _arrow = part("joystick_arrow");
  // The rest position is read once, here, so the knob must be at its place in the layout when the
  // module is built.
  const glm::vec2 rest = KnobCentre();
  _InitX = rest.x;
  _InitY = rest.y;
  listener_ = std::make_shared<TouchListener>(*this);
  for (auto type : kTouchEvents) _touchArea->listener(type).Add(listener_);
}

JoyStickModule::~JoyStickModule() {
  StopReturn();
  // Detach comes before the removal, so an event already on its way finds no module. The removal
  // compares addresses and leaves other listeners of the touch area alone.
  static_cast<TouchListener&>(*listener_).Detach();
  const auto* mine = listener_.get();
  for (auto type : kTouchEvents)
    _touchArea->listener(type).RemoveIf([mine](const engine::ui::EventCallback& c) { return &c == mine; });
}

glm::vec2 JoyStickModule::KnobCentre() const {
  return StageXY(*_button) + glm::vec2(_button->width(), _button->height()) * 0.5f;
}

void JoyStickModule::StopReturn() {
  engine::tween::TweenManager::Instance().Kill(_tweener);
  _tweener = {};
}

void JoyStickModule::OnTouchBegin(const engine::ui::InputEvent& e) {
  if (touchId != -1) return;
  touchId = e.touchId;
  // A return still running from the last touch would otherwise pull the knob away from the new
  // one.
  StopReturn();
  // The start stays inside the touch area.
  const glm::vec2 area = StageXY(*_touchArea);
  const glm::vec2 p(std::clamp(e.x, area.x, area.x + _touchArea->width()),
                    std::clamp(e.y, area.y, area.y + _touchArea->height()));
  _touchStartX = _startStageX = _lastStageX = p.x;
  _touchStartY = _startStageY = _lastStageY = p.y;
  const glm::vec2 knob = StageXY(*_button);
  // Tested against where the knob is now, which may be partway back to rest.
  const bool onKnob = p.x >= knob.x && p.x <= knob.x + _button->width() && p.y >= knob.y &&
                      p.y <= knob.y + _button->height();
  // The marker is placed now but stays hidden until the touch leaves the dead zone.
  _center->SetVisible(false);
  CentreOn(*_center, p);
  _touchMove = false;
  if (onKnob) {
    if (onButtonClick) onButtonClick();
    if (auto* c = _button->GetController("button")) c->SetSelectedIndex(1);
  }
}

void JoyStickModule::OnTouchMove(const engine::ui::InputEvent& e) {
  if (touchId == -1 || e.touchId != touchId) return;
  // Each axis is checked on its own: from (100, 100), a touch at (130, 130) is still ignored,
  // while (136, 100) counts. After the first counted move _touchMove turns the check off, so small
  // moves are followed too.
  if (!_touchMove && std::abs(e.x - _lastStageX) <= kDeadZone && std::abs(e.y - _lastStageY) <= kDeadZone) return;
  _touchMove = true;
  _lastStageX = e.x;
  _lastStageY = e.y;
  _button->SetVisible(true);
  _center->SetVisible(true);
  float dx = e.x - _startStageX, dy = e.y - _startStageY;
  const float radians = std::atan2(dy, dx);
  const float angle = radians * 180.0f / 3.14159265358979f;
  // A touch straight up has the angle -90, which gives the arrow rotation 0.
  _arrow->displayObject().SetRotation(angle + 90);
  // Limits the offset to a circle by limiting each axis to its share of the radius. With radius 60
  // a drag of (80, 60) has cosine 0.8 and sine 0.6, so the knob moves by (48, 36), which is 60
  // long; a drag of (30, 40) is within its limits of 36 and 48 and stays as it is.
  const float maxX = std::abs(std::cos(radians) * radius), maxY = std::abs(std::sin(radians) * radius);
  dx = std::clamp(dx, -maxX, maxX);
  dy = std::clamp(dy, -maxY, maxY);
  CentreOn(*_button, {_startStageX + dx, _startStageY + dy});
  if (onMove) onMove(angle);
}

void JoyStickModule::OnTouchEnd(const engine::ui::InputEvent& e) {
  if (touchId == -1 || e.touchId != touchId) return;
  touchId = -1;
  _center->SetVisible(false);
  if (auto* c = _button->GetController("button")) c->SetSelectedIndex(0);
  // The knob's way back; the tween holds the objects, never the module.
  std::weak_ptr<UIObject> knob = _button, marker = _center;
  const glm::vec2 rest(_InitX, _InitY);
  const glm::vec2 restCorner = CornerFor(*_button, rest);
  auto& tweens = engine::tween::TweenManager::Instance();
  StopReturn();
  _tweener = tweens.To(
      2,
      [knob] {
        auto b = knob.lock();
        // If the knob is gone the getter supplies zeros, and the setter below does nothing.
        return b ? engine::tween::Value(b->x(), b->y(), 0, 0) : engine::tween::Value(0);
      },
      [knob](const engine::tween::Value& v) {
        if (auto b = knob.lock()) b->SetXY(v.x, v.y);
      },
      engine::tween::Value(restCorner, 0, 0), kReturnSeconds);
  // The hidden marker returns to rest only when the knob has arrived.
  tweens.SetOnComplete(_tweener, [marker, rest] {
    if (auto c = marker.lock()) CentreOn(*c, rest);
  });
  // A tap that stayed in the dead zone sent no move, so it sends no end either. _touchMove keeps
  // its value until the next begin resets it.
  if (_touchMove && onEnd) onEnd();
}
