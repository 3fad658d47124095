/*
 * Turns touch positions into events on UI objects and runs their listeners. A touch begin
 * hit-tests the root's objects and stores the hit one under the touch id; moves and the end look
 * that entry up, so without a stored object for their id they do nothing. The end also hit-tests
 * again to decide on a click. A dispatch builds the chain from the target to its topmost parent,
 * then passes one context along it.
 */
#include "engine/ui/UIEvents.h"

#include <algorithm>
#include <exception>
#include <map>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/ProcessState.h"
#include "engine/ui/UIObject.h"

namespace engine::ui {

namespace {

// The object each touch began on, by touch id.
struct Touches {
  // Weak, so a capture does not keep a dropped object alive; once it is gone, the touch's moves
  // and end are ignored.
  std::map<int, std::weak_ptr<UIObject>> captured;
};

Touches& TheTouches() { return ProcessState::Get<Touches>(); }

// The object, then its parents, each held for the time of the dispatch.
std::vector<std::shared_ptr<UIObject>> BubbleChain(UIObject& target) {
  std::vector<std::shared_ptr<UIObject>> chain;
  // The target and its parents must be owned by a shared_ptr. The chain is fixed here, so
  // re-parenting inside a listener does not change who hears this event.
  for (UIObject* o = &target; o; o = o->parent()) chain.push_back(o->shared_from_this());
  return chain;
}

bool Listened(const std::vector<std::shared_ptr<UIObject>>& chain, EventType type) {
  return std::any_of(chain.begin(), chain.end(), [type](auto& o) { return !o->listener(type).isEmpty(); });
}

bool Dispatch(const std::vector<std::shared_ptr<UIObject>>& chain, EventType type, const InputEvent& input) {
  if (!Listened(chain, type)) return false;
  auto context = std::make_shared<EventContext>();
  context->type = type;
  context->initiator = chain.front();
  context->inputEvent = input;
  for (auto& object : chain) {
    context->sender = object;
    object->listener(type).Call(context);
    // Tested between objects: stopping keeps the event from the parents, not from this object's
    // other listeners.
    if (context->propagationStopped) break;
  }
  return true;
}

// x and y are in the parent's space: an object at (100, 50) turns (120, 60) into (20, 10).
// Children are tried before the object's own bounds, so one that sticks out can still be hit.
UIObject* HitIn(UIObject& object, float x, float y) {
  if (!object.shown()) return nullptr;
  const float left = x - object.x(), top = y - object.y();  // the point in the object's own space
  const auto& children = object.children();
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (UIObject* hit = HitIn(**it, left, top)) return hit;
  if (object.kind() == ObjectKind::Group) return nullptr;
  // The right and bottom edges are outside, so an object of zero width or height is not hit
  // itself.
  const bool inside = left >= 0 && top >= 0 && left < object.width() && top < object.height();
  return inside ? &object : nullptr;
}

std::shared_ptr<UIObject> Captured(int touchId) {
  auto& captured = TheTouches().captured;
  auto it = captured.find(touchId);
  return it == captured.end() ? nullptr : it->second.lock();
}

}  // namespace

const char* EventTypeName(EventType type) {
  static constexpr const char* kNames[kEventTypeCount] = {"onClick", "onTouchBegin", "onTouchMove", "onTouchEnd"};
  const auto index = static_cast<size_t>(type);
  return index < kEventTypeCount ? kNames[index] : "unknown";
}

void EventListener::Add(std::shared_ptr<EventCallback> callback) {
  if (callback) callbacks_.push_back(std::move(callback));
}

void EventListener::RemoveIf(const std::function<bool(const EventCallback&)>& match) {
  std::erase_if(callbacks_, [&](const std::shared_ptr<EventCallback>& c) { return match(*c); });
}

void EventListener::Call(const std::shared_ptr<EventContext>& context) const {
  // The copy keeps the iteration valid and a callback alive while it removes itself; callbacks
  // added meanwhile wait for the next event.
  const auto copy = callbacks_;
  for (const auto& callback : copy) {
    if (std::find(callbacks_.begin(), callbacks_.end(), callback) == callbacks_.end()) continue;  // removed meanwhile
    try {
      callback->Invoke(context);
    } catch (const std::exception& e) {
      Log::Error(Format("{0} listener of {1} failed: {2}", EventTypeName(context->type),
                        Log::Excerpt(context->sender->Path()), Log::Excerpt(e.what())));
    }
  }
}

bool DispatchEvent(UIObject& target, EventType type, const InputEvent& input) {
  return Dispatch(BubbleChain(target), type, input);
}

UIObject* Stage::HitTest(float x, float y) {
  const auto top = UIRoot::children();  // a copy: hit tests run no script, but stay safe
  for (auto it = top.rbegin(); it != top.rend(); ++it)
    if (UIObject* hit = HitIn(**it, x, y)) return hit;
  return nullptr;
}

void Stage::TouchBegin(int touchId, float x, float y) {
  UIObject* hit = HitTest(x, y);
  if (!hit) {
    // Forgets an older capture under a reused id, which would otherwise receive this touch's moves
    // and end.
    TheTouches().captured.erase(touchId);
    return;
  }
  TheTouches().captured[touchId] = hit->weak_from_this();
  DispatchEvent(*hit, EventType::TouchBegin, {touchId, x, y});
}

void Stage::TouchMove(int touchId, float x, float y) {
  if (auto target = Captured(touchId)) DispatchEvent(*target, EventType::TouchMove, {touchId, x, y});
}

void Stage::TouchEnd(int touchId, float x, float y) {
  auto target = Captured(touchId);
  // Erased before the listeners run, so a new touch they begin under the same id keeps its
  // capture.
  TheTouches().captured.erase(touchId);
  if (!target) return;
  const InputEvent input{touchId, x, y};
  // Runs before the second hit test, so a listener that hides or moves the object here can prevent
  // the click.
  DispatchEvent(*target, EventType::TouchEnd, input);
  // A click when the touch ends over the object it began on.
  for (UIObject* o = HitTest(x, y); o; o = o->parent())
    if (o == target.get()) {
      Click(*target, input);
      break;
    }
}

bool Stage::Click(UIObject& target, const InputEvent& input) {
  if (!target.shown()) return false;
  // Taken before the button's handler runs: if that removes the button, the click still bubbles
  // through the old parents.
  const auto chain = BubbleChain(target);
  const bool button = target.kind() == ObjectKind::Button;
  if (!button && !Listened(chain, EventType::Click)) return false;
  if (button) {
    try {
      target.Click();
    } catch (const std::exception& e) {  // the host's own handler: logged, the listeners still run
      Log::Error(Format("click: {0}: {1}", Log::Excerpt(target.Path()), Log::Excerpt(e.what())));
    }
  }
  Dispatch(chain, EventType::Click, input);
  return true;
}

}  // namespace engine::ui
