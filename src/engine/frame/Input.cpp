#include "engine/frame/Input.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "engine/base/ProcessState.h"

namespace engine {

namespace {
struct InputState {
  std::set<std::string> held;
  std::set<std::string> wentDown;
  std::set<std::string> wentUp;
  std::map<std::string, float> axes;
  std::vector<Touch> touches;
};
InputState& TheInput() { return ProcessState::Get<InputState>(); }

Touch* FindTouch(int fingerId) {
  auto& touches = TheInput().touches;
  auto it = std::find_if(touches.begin(), touches.end(), [&](const Touch& t) { return t.fingerId == fingerId; });
  return it == touches.end() ? nullptr : &*it;
}

bool Finished(TouchPhase phase) { return phase == TouchPhase::Ended || phase == TouchPhase::Canceled; }
}  // namespace

bool Input::GetKey(const std::string& name) { return TheInput().held.count(name) > 0; }
bool Input::GetKeyDown(const std::string& name) { return TheInput().wentDown.count(name) > 0; }
bool Input::GetKeyUp(const std::string& name) { return TheInput().wentUp.count(name) > 0; }
bool Input::anyKey() { return !TheInput().held.empty(); }

void Input::InjectKey(const std::string& name, bool down) {
  if (down) {
    if (TheInput().held.insert(name).second) TheInput().wentDown.insert(name);
  } else if (TheInput().held.erase(name) > 0) {
    TheInput().wentUp.insert(name);
  }
}

float Input::GetAxisRaw(const std::string& name) {
  auto& axes = TheInput().axes;
  auto it = axes.find(name);
  return it == axes.end() ? 0.0f : it->second;
}

void Input::InjectAxis(const std::string& name, float value) {
  TheInput().axes[name] = std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
}

int Input::touchCount() { return static_cast<int>(TheInput().touches.size()); }

Touch Input::GetTouch(int index) {
  auto& touches = TheInput().touches;
  return index >= 0 && index < static_cast<int>(touches.size()) ? touches[static_cast<size_t>(index)] : Touch{};
}

bool Input::InjectTouch(int fingerId, TouchPhase phase, float x, float y) {
  Touch* touch = FindTouch(fingerId);
  if (!touch || Finished(touch->phase)) {
    if (phase != TouchPhase::Began) return false;
    if (touch) {  // the same finger again in the frame it ended: a new touch
      *touch = Touch{fingerId, x, y, TouchPhase::Began};
      return true;
    }
    TheInput().touches.push_back({fingerId, x, y, TouchPhase::Began});
    return true;
  }
  touch->x = x;
  touch->y = y;
  // A touch that began this frame stays Began until the frame ends, unless it ends.
  if (phase == TouchPhase::Began) phase = TouchPhase::Moved;
  if (touch->phase != TouchPhase::Began || Finished(phase)) touch->phase = phase;
  return true;
}

void Input::EndFrame() {
  auto& input = TheInput();
  input.wentDown.clear();
  input.wentUp.clear();
  std::erase_if(input.touches, [](const Touch& t) { return Finished(t.phase); });
  for (Touch& t : input.touches) t.phase = TouchPhase::Stationary;
}

}  // namespace engine
