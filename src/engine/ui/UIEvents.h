#pragma once
// Events of UI objects: clicks and touches (begin, move, end), each with the touch's id
// and its position on the stage (UI root coordinates, y down). Listeners are added to an
// object's EventListener of that kind; an event goes to the object it happened on, then
// bubbles up through its parents until a listener stops it. Game thread only.
//
// Touches: a begin goes to the topmost shown object under the point (Stage::HitTest);
// that object captures the touch, so its moves and its end go to it wherever they are;
// an end over the captured object (or one of its children) is also a click on it.
// A listener may add or remove listeners, remove or drop objects, or throw (logged, the
// other listeners still run): dispatch holds the objects and a copy of the list.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine::ui {

class UIObject;

enum class EventType : uint8_t { Click, TouchBegin, TouchMove, TouchEnd };
inline constexpr int kEventTypeCount = 4;
// "onClick", "onTouchBegin", "onTouchMove", "onTouchEnd".
const char* EventTypeName(EventType type);

struct InputEvent {
  int touchId = 0;
  float x = 0, y = 0;  // stage position
};

struct EventContext {
  EventType type = EventType::Click;
  std::shared_ptr<UIObject> sender;     // the object whose listener runs
  std::shared_ptr<UIObject> initiator;  // the object the event happened on
  InputEvent inputEvent;
  bool propagationStopped = false;
  void StopPropagation() { propagationStopped = true; }
};

class EventCallback {
 public:
  virtual ~EventCallback() = default;
  virtual void Invoke(const std::shared_ptr<EventContext>& context) = 0;
};

// The listeners of one event kind on one object, in the order they were added.
class EventListener {
 public:
  EventType type() const { return type_; }
  void SetType(EventType type) { type_ = type; }
  void Add(std::shared_ptr<EventCallback> callback);
  // Removes every callback the predicate matches.
  void RemoveIf(const std::function<bool(const EventCallback&)>& match);
  void Clear() { callbacks_.clear(); }
  bool isEmpty() const { return callbacks_.empty(); }
  const std::vector<std::shared_ptr<EventCallback>>& callbacks() const { return callbacks_; }
  // Runs a copy of the list, skipping callbacks removed meanwhile; a callback that
  // throws is logged and the others go on.
  void Call(const std::shared_ptr<EventContext>& context) const;

 private:
  EventType type_ = EventType::Click;
  std::vector<std::shared_ptr<EventCallback>> callbacks_;
};

// Sends an event of `type` to `target` and bubbles it up its parents. True when some
// listener ran.
bool DispatchEvent(UIObject& target, EventType type, const InputEvent& input);

// The touch input of the stage (the events file and the engine's input feed it).
class Stage {
 public:
  // The topmost shown object under a stage point (children over their parent, later
  // siblings over earlier ones; groups are not touchable); null when none.
  static UIObject* HitTest(float x, float y);
  static void TouchBegin(int touchId, float x, float y);
  static void TouchMove(int touchId, float x, float y);
  static void TouchEnd(int touchId, float x, float y);
  // A click on `target`: its button handler (buttons) and its click listeners, bubbling.
  // False, with nothing run, when the object is not shown, or is neither a button nor
  // listened to for clicks on its way up.
  static bool Click(UIObject& target, const InputEvent& input = {});
};

}  // namespace engine::ui
