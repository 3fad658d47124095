#pragma once
// Engine events driven from a JSON file (gamehost run --events FILE), for tests and for
// replaying a session: an array of objects, each with "frame" (the frame in which it is
// delivered) and "event", one of
//   {"event":"focus","value":bool}        {"event":"pause","value":bool}
//   {"event":"lowMemory"}                 {"event":"quit"}
//   {"event":"sendMessage","target":name,"method":name,"arg":text}
//   {"event":"key","key":name,"state":"down"|"up"}
//   {"event":"click","target":"HotUpdateUI/Button_OK"}   clicks a UI object by its path
//   {"event":"axis","axis":"Vertical","value":-1..1}     sets a raw input axis until the next
//   {"event":"touch","id":n,"phase":"began"|"moved"|"stationary"|"ended"|"canceled",
//    "x":number,"y":number}                              a touch of finger n (default 0) at a
//                                                        stage position (y down): the input's
//                                                        touches and the UI listeners get it
//   {"event":"mouseButton","button":0|1|2,"state":"down"|"up"}   left, right, middle button
//   {"event":"mouseMove","x":number,"y":number}          the pointer's movement in this frame:
//                                                        the "Mouse X" and "Mouse Y" axes
//   {"event":"pointer","phase":"down"|"drag"|"up","x":number,"y":number}
//                                                        a pointer event at a stage position
//                                                        (y down), for the cameras' drags
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace app {

struct ReplayEvent {
  int64_t frame = 0;
  std::string kind;
  bool value = false;
  std::string target, method, arg, key;
  float number = 0;  // axis value
  int touchId = 0;
  int touchPhase = 0;  // engine::TouchPhase
  float x = 0, y = 0;  // touches, pointer events: the stage position; mouseMove: the movement
  int button = 0;      // mouseButton
  int pointerPhase = 0;  // engine::PointerEventType
};

// Validates and orders the events (stable by frame); throws std::runtime_error naming the
// offending entry.
std::vector<ReplayEvent> ParseEvents(const nlohmann::json& doc);
std::vector<ReplayEvent> LoadEvents(const std::filesystem::path& file);

// Clicks the shown UI object at a path: a button's handler and the object's click
// listeners (bubbling up its parents). A missing or hidden object, or one that is neither
// a button nor listened to for clicks, is logged as an error and nothing is pressed.
// True when the click went through.
bool PressButton(const std::string& path);

// Delivers each event at the start of its frame (engine frame-begin hook).
void InstallEventReplay(std::vector<ReplayEvent> events);

}  // namespace app
