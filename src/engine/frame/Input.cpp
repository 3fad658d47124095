/*
 * Holds the input state that the Inject functions write and the getters read, with EndFrame
 * closing each frame. Keys and buttons keep what is held apart from the down and up edges, so a
 * press and release within one frame shows both edges although nothing is held any more. EndFrame
 * drops edges, mouse movement and pointer events, while held keys, axes and the last pointer
 * position carry over.
 */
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
  // Pointer: buttons held and their edges this frame (bit per button), movement and
  // events of this frame, the last position.
  unsigned buttonsHeld = 0, buttonsDown = 0, buttonsUp = 0;
  float mouseX = 0, mouseY = 0;
  std::vector<PointerEvent> pointerEvents;
  bool hasPointer = false;
  float pointerX = 0, pointerY = 0;
};

constexpr int kMouseButtons = 3;
// The range check comes before the shift, since shifting by a negative or too large count is
// undefined. A button outside the range reads as not pressed.
bool Bit(unsigned mask, int button) { return button >= 0 && button < kMouseButtons && (mask >> button) & 1u; }
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }
InputState& TheInput() { return ProcessState::Get<InputState>(); }

// The result points into the touch vector, so adding or erasing a touch invalidates it. Null means
// that no listed touch has this id.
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
    // The insert reports whether the key was new, which is what makes an edge. In the same way,
    // releasing a key that is not held erases nothing and leaves no up edge.
    if (TheInput().held.insert(name).second) TheInput().wentDown.insert(name);
  } else if (TheInput().held.erase(name) > 0) {
    TheInput().wentUp.insert(name);
  }
}

bool Input::GetMouseButton(int button) { return Bit(TheInput().buttonsHeld, button); }
bool Input::GetMouseButtonDown(int button) { return Bit(TheInput().buttonsDown, button); }
bool Input::GetMouseButtonUp(int button) { return Bit(TheInput().buttonsUp, button); }

bool Input::InjectMouseButton(int button, bool down) {
  if (button < 0 || button >= kMouseButtons) return false;
  auto& input = TheInput();
  const unsigned bit = 1u << button;
  if (down && !(input.buttonsHeld & bit)) {
    input.buttonsHeld |= bit;
    input.buttonsDown |= bit;
  } else if (!down && (input.buttonsHeld & bit)) {
    input.buttonsHeld &= ~bit;
    input.buttonsUp |= bit;
  }
  return true;
}

void Input::InjectMouseMove(float dx, float dy) {
  auto& input = TheInput();
  // The inner check drops a bad step and keeps the sum so far; the outer one resets a sum that
  // itself overflowed to infinity.
  input.mouseX = Finite(input.mouseX + Finite(dx));
  input.mouseY = Finite(input.mouseY + Finite(dy));
}

void Input::InjectPointer(PointerEventType type, float x, float y) {
  auto& input = TheInput();
  input.pointerEvents.push_back({type, Finite(x), Finite(y)});
  input.hasPointer = true;
  input.pointerX = Finite(x);
  input.pointerY = Finite(y);
}

const std::vector<PointerEvent>& Input::pointerEvents() { return TheInput().pointerEvents; }

bool Input::pointerPosition(float& x, float& y) {
  const auto& input = TheInput();
  // Both outputs are written even when the result is false; they are then 0.
  x = input.pointerX;
  y = input.pointerY;
  return input.hasPointer;
}

float Input::GetAxisRaw(const std::string& name) {
  if (name == "Mouse X") return TheInput().mouseX;
  if (name == "Mouse Y") return TheInput().mouseY;
  auto& axes = TheInput().axes;
  auto it = axes.find(name);
  return it == axes.end() ? 0.0f : it->second;
}

void Input::InjectAxis(const std::string& name, float value) {
  // NaN is tested first because the comparisons in clamp would let it through. Infinity needs no
  // such test: it clamps to 1, just as 2.5 does.
  TheInput().axes[name] = std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
}

int Input::touchCount() { return static_cast<int>(TheInput().touches.size()); }

Touch Input::GetTouch(int index) {
  auto& touches = TheInput().touches;
  return index >= 0 && index < static_cast<int>(touches.size()) ? touches[static_cast<size_t>(index)] : Touch{};
}

bool Input::InjectTouch(int fingerId, TouchPhase phase, float x, float y) {
  Touch* touch = FindTouch(fingerId);
  // A finished touch stays listed until EndFrame but takes no more updates: a Moved after Ended
  // returns false, and only a Began reuses its entry.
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
  // Began followed by Moved in one frame updates the position but still reads Began. Began
  // followed by Ended reads Ended, so a reader that looks afterwards does not see the Began.
  if (touch->phase != TouchPhase::Began || Finished(phase)) touch->phase = phase;
  return true;
}

void Input::EndFrame() {
  auto& input = TheInput();
  input.wentDown.clear();
  input.wentUp.clear();
  input.buttonsDown = input.buttonsUp = 0;
  input.mouseX = input.mouseY = 0;
  input.pointerEvents.clear();
  // Finished touches must go before the loop below sets the phases: once marked Stationary they
  // could no longer be told from live ones and would stay listed.
  std::erase_if(input.touches, [](const Touch& t) { return Finished(t.phase); });
  for (Touch& t : input.touches) t.phase = TouchPhase::Stationary;
}

}  // namespace engine
