#pragma once
// Key, axis and touch state of the headless engine, driven by events the executable
// injects (its event replay) or tests. Key names are free text ("space", "escape", "a"),
// compared as given. GetKeyDown/GetKeyUp hold from the change until the end of that
// frame (a change injected between frames counts for the next one).
// Raw axes ("Vertical", "Horizontal", any name but the pointer's two below) hold the last injected value, clamped to
// -1..1, until another one; an axis never set reads 0.
// Touches: a touch injected as began shows phase Began in its frame, then Stationary
// until it moves (Moved for that frame) or ends (Ended or Canceled for that frame, then
// gone). Touches are listed in the order they began.
// Pointer (mouse): buttons 0 left, 1 right, 2 middle, with edges like keys; "Mouse X" and
// "Mouse Y" read the pointer movement of the current frame (0 when it did not move, not
// clamped); pointer events (down, drag, up at a stage position, y down) are kept for the
// frame they arrive in, in order, for the components that handle user-interface events.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

enum class PointerEventType { Down = 0, Drag = 1, Up = 2 };

struct PointerEvent {
  PointerEventType type = PointerEventType::Down;
  float x = 0, y = 0;  // stage position
};

struct Touch {
  int fingerId = 0;
  float x = 0, y = 0;  // screen position
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  static bool GetKey(const std::string& name);
  static bool GetKeyDown(const std::string& name);
  static bool GetKeyUp(const std::string& name);
  static bool anyKey();
  // A key went down or up; repeated downs of a held key are no new edge.
  static void InjectKey(const std::string& name, bool down);

  static bool GetMouseButton(int button);
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButtonUp(int button);
  // A button went down or up; buttons outside 0..2 are ignored (false).
  static bool InjectMouseButton(int button, bool down);
  // Pointer movement of this frame (added up when injected more than once), read as the
  // "Mouse X" and "Mouse Y" axes. Not a number counts as 0.
  static void InjectMouseMove(float dx, float dy);
  // A pointer event at a stage position; it also moves the pointer there.
  static void InjectPointer(PointerEventType type, float x, float y);
  static const std::vector<PointerEvent>& pointerEvents();
  // Where the pointer last was (stage position); false before any pointer event.
  static bool pointerPosition(float& x, float& y);

  static float GetAxisRaw(const std::string& name);
  // Not a number counts as 0.
  static void InjectAxis(const std::string& name, float value);

  static int touchCount();
  // The touch at `index` in touchCount(); a default Touch when out of range.
  static Touch GetTouch(int index);
  // A touch event: Began starts a touch (a second Began of a live id moves it), Moved
  // and Stationary update its position, Ended and Canceled end it. An event for an id
  // that has not begun is ignored (false).
  static bool InjectTouch(int fingerId, TouchPhase phase, float x, float y);

 private:
  friend class Engine;
  static void EndFrame();  // edges last until the end of the frame
};

}  // namespace engine
