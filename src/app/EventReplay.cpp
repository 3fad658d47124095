/*
 * Turns a JSON list of timed events into calls on the engine, the input and the UI stage.
 * ParseEvent checks an entry's frame and kind, then the reader that Readers() holds for that kind
 * fills the fields the kind needs. The events are sorted by frame and given to a frame-begin hook,
 * which passes each one that is due to Deliver. A kind has to be known in two places: without a
 * reader the entry is refused while parsing, and without a branch in Deliver it is read but has no
 * effect.
 */
#include "app/EventReplay.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include "engine/platform/Application.h"
#include "engine/Engine.h"
#include "engine/base/JsonFile.h"
#include "engine/frame/Input.h"
#include "engine/scene/SendMessage.h"
#include "engine/frame/Time.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/ui/UIEvents.h"
#include "engine/ui/UIObject.h"

namespace app {

namespace {

std::string RequireString(const nlohmann::json& e, const char* field, size_t index) {
  auto it = e.find(field);
  if (it == e.end() || !it->is_string())
    throw std::runtime_error("events entry " + std::to_string(index) + ": \"" + field + "\" must be a text");
  return it->get<std::string>();
}

bool RequireBool(const nlohmann::json& e, const char* field, size_t index) {
  auto it = e.find(field);
  if (it == e.end() || !it->is_boolean())
    throw std::runtime_error("events entry " + std::to_string(index) + ": \"" + field + "\" must be true or false");
  return it->get<bool>();
}

// A finite number within the float range (axis values, stage positions).
double RequireNumber(const nlohmann::json& e, const char* field, size_t index, double limit = 1e9,
                     const char* range = "-1e9 to 1e9") {
  auto it = e.find(field);
  // The comparison is negated so that NaN is refused too; a plain "greater than limit" test would
  // let it through.
  if (it == e.end() || !it->is_number() || !(std::abs(it->get<double>()) <= limit))
    throw std::runtime_error("events entry " + std::to_string(index) + ": \"" + field +
                             "\" must be a number from " + range);
  return it->get<double>();
}

// Names from the events file, in the order of the engine's enumeration.
template <size_t N>
int RequireName(const nlohmann::json& e, const char* field, size_t i, const char* const (&names)[N], const char* list) {
  const std::string name = RequireString(e, field, i);
  auto known = std::find(std::begin(names), std::end(names), name);
  if (known == std::end(names))
    throw std::runtime_error("events entry " + std::to_string(i) + ": \"" + field + "\" must be " + list);
  // The position in the list is the result, so "up" in kPointerPhases gives 2. Callers cast it to
  // an engine enumeration, so reordering a name list changes what is delivered without an error.
  return static_cast<int>(known - std::begin(names));
}

// Pointer event types by their events-file names, in engine::PointerEventType order.
constexpr const char* kPointerPhases[] = {"down", "drag", "up"};

void ReadMouseButton(const nlohmann::json& e, size_t i, ReplayEvent& out) {
  auto button = e.find("button");
  // The range is checked on 64 bits before the cast to int, so 4294967296 is refused and cannot
  // wrap to button 0. A value written as 1.0 is a floating-point number in JSON terms here and is
  // refused as well.
  if (button == e.end() || !button->is_number_integer() || button->get<int64_t>() < 0 || button->get<int64_t>() > 2)
    throw std::runtime_error("events entry " + std::to_string(i) + ": \"button\" must be 0, 1 or 2");
  out.button = static_cast<int>(button->get<int64_t>());
  constexpr const char* kStates[] = {"up", "down"};
  // kStates lists "up" first, so "down" has index 1 and gives true.
  out.value = RequireName(e, "state", i, kStates, "\"down\" or \"up\"") == 1;
}

// Shared by touch, pointer and mouseMove entries, so a tighter limit here would apply to all
// three.
void ReadPosition(const nlohmann::json& e, size_t i, ReplayEvent& out) {
  out.x = static_cast<float>(RequireNumber(e, "x", i));
  out.y = static_cast<float>(RequireNumber(e, "y", i));
}

void ReadPointer(const nlohmann::json& e, size_t i, ReplayEvent& out) {
  out.pointerPhase = RequireName(e, "phase", i, kPointerPhases, "down, drag or up");
  ReadPosition(e, i, out);
}

// Touch phases by their events-file names, in engine::TouchPhase order.
constexpr const char* kTouchPhases[] = {"began", "moved", "stationary", "ended", "canceled"};

void ReadTouch(const nlohmann::json& e, size_t i, ReplayEvent& out) {
  // The id may be left out, which keeps the default 0, but one that is present has to be valid.
  if (auto id = e.find("id"); id != e.end()) {
    if (!id->is_number_integer() || id->get<int64_t>() < 0 || id->get<int64_t>() > 255)
      throw std::runtime_error("events entry " + std::to_string(i) + ": \"id\" must be a whole number from 0 to 255");
    out.touchId = static_cast<int>(id->get<int64_t>());
  }
  out.touchPhase = RequireName(e, "phase", i, kTouchPhases, "began, moved, stationary, ended or canceled");
  ReadPosition(e, i, out);
}

// A touch reaches the input's touch list and the UI stage (its listeners) alike.
void DeliverTouch(const ReplayEvent& e) {
  const auto phase = static_cast<engine::TouchPhase>(e.touchPhase);
  // A false result is only logged; the stage call below is made either way.
  if (!engine::Input::InjectTouch(e.touchId, phase, e.x, e.y))
    engine::Log::Warning(engine::Format("touch: finger {0} has not begun", e.touchId));
  switch (phase) {
    case engine::TouchPhase::Began: engine::ui::Stage::TouchBegin(e.touchId, e.x, e.y); break;
    case engine::TouchPhase::Moved: engine::ui::Stage::TouchMove(e.touchId, e.x, e.y); break;
    case engine::TouchPhase::Ended:
    case engine::TouchPhase::Canceled: engine::ui::Stage::TouchEnd(e.touchId, e.x, e.y); break;
    // A stationary finger has nothing to tell the stage, so this phase ends with the input's touch
    // list.
    default: break;
  }
}

using Reader = std::function<void(const nlohmann::json&, size_t, ReplayEvent&)>;

// Built on the first call and kept for the whole run. Each reader fills just the fields of its own
// kind, and the others keep their ReplayEvent defaults.
const std::map<std::string, Reader>& Readers() {
  static const std::map<std::string, Reader> readers = {
      {"focus", [](auto& e, size_t i, ReplayEvent& out) { out.value = RequireBool(e, "value", i); }},
      {"pause", [](auto& e, size_t i, ReplayEvent& out) { out.value = RequireBool(e, "value", i); }},
      {"lowMemory", [](auto&, size_t, ReplayEvent&) {}},
      {"quit", [](auto&, size_t, ReplayEvent&) {}},
      {"sendMessage",
       [](auto& e, size_t i, ReplayEvent& out) {
         out.target = RequireString(e, "target", i);
         out.method = RequireString(e, "method", i);
         // A missing arg becomes an empty text, while one of another type, such as 5 without
         // quotes, is refused.
         out.arg = e.contains("arg") ? RequireString(e, "arg", i) : std::string();
       }},
      {"click", [](auto& e, size_t i, ReplayEvent& out) { out.target = RequireString(e, "target", i); }},
      {"key",
       [](auto& e, size_t i, ReplayEvent& out) {
         out.key = RequireString(e, "key", i);
         std::string state = RequireString(e, "state", i);
         if (state != "down" && state != "up")
           throw std::runtime_error("events entry " + std::to_string(i) + ": \"state\" must be \"down\" or \"up\"");
         out.value = state == "down";
       }},
      {"axis",
       [](auto& e, size_t i, ReplayEvent& out) {
         out.key = RequireString(e, "axis", i);
         // The narrower limit replaces the default of 1e9, so 1.5 is refused with "-1 to 1" in the
         // message.
         out.number = static_cast<float>(RequireNumber(e, "value", i, 1, "-1 to 1"));
       }},
      {"touch", &ReadTouch},
      {"mouseButton", &ReadMouseButton},
      {"mouseMove", &ReadPosition},
      {"pointer", &ReadPointer},
  };
  return readers;
}

// Relies on ParseEvent having checked the fields: the phase numbers are cast to engine
// enumerations here without another range check.
void Deliver(const ReplayEvent& e) {
  if (e.kind == "focus") engine::Engine::Instance().SendApplicationFocus(e.value);
  else if (e.kind == "pause") engine::Engine::Instance().SendApplicationPause(e.value);
  else if (e.kind == "lowMemory") engine::Application::NotifyLowMemory();
  else if (e.kind == "quit") engine::Application::Quit(0);
  else if (e.kind == "sendMessage") engine::SendMessage(e.target, e.method, e.arg);
  else if (e.kind == "key") engine::Input::InjectKey(e.key, e.value);
  else if (e.kind == "click") PressButton(e.target);
  else if (e.kind == "axis") engine::Input::InjectAxis(e.key, e.number);
  else if (e.kind == "touch") DeliverTouch(e);
  else if (e.kind == "mouseButton") engine::Input::InjectMouseButton(e.button, e.value);
  else if (e.kind == "mouseMove") engine::Input::InjectMouseMove(e.x, e.y);
  else if (e.kind == "pointer")
    engine::Input::InjectPointer(static_cast<engine::PointerEventType>(e.pointerPhase), e.x, e.y);
}

}  // namespace

bool PressButton(const std::string& path) {
  const std::string shown = engine::Log::Excerpt(path);
  engine::ui::UIObject* object = engine::ui::UIRoot::FindByPath(path);
  if (!object) {
    engine::Log::Error(engine::Format("click: there is no UI object {0}", shown));
    return false;
  }
  try {
    if (!engine::ui::Stage::Click(*object)) {
      engine::Log::Error(engine::Format("click: {0} is not a button on screen", shown));
      return false;
    }
  } catch (const std::exception& e) {
    // There is no return here, so a click that throws is logged and still reported as true.
    // Catching it also keeps a handler's exception from leaving the frame hook that replays the
    // events.
    engine::Log::Error(engine::Format("click: {0}: {1}", shown, engine::Log::Excerpt(e.what())));
  }
  return true;
}

namespace {

ReplayEvent ParseEvent(const nlohmann::json& e, size_t i) {
  if (!e.is_object()) throw std::runtime_error("events entry " + std::to_string(i) + " is not an object");
  auto frame = e.find("frame");
  // An unsigned number too large for int64_t turns negative in this conversion and so fails the
  // same test as a negative frame.
  if (frame == e.end() || !frame->is_number_integer() || frame->get<int64_t>() < 0)
    throw std::runtime_error("events entry " + std::to_string(i) + ": \"frame\" must be a whole number >= 0");
  ReplayEvent out;
  out.frame = frame->get<int64_t>();
  out.kind = RequireString(e, "event", i);
  auto reader = Readers().find(out.kind);
  if (reader == Readers().end())
    throw std::runtime_error("events entry " + std::to_string(i) + ": unknown event \"" +
                             engine::Log::Excerpt(out.kind) + "\"");
  reader->second(e, i, out);
  return out;
}

void SortByFrame(std::vector<ReplayEvent>& events) {
  // The stable sort matters when one frame holds several events: a key's "down" and "up" both at
  // frame 5 are delivered in the order they were written.
  std::stable_sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.frame < b.frame; });
}

}  // namespace

std::vector<ReplayEvent> ParseEvents(const nlohmann::json& doc) {
  if (!doc.is_array()) throw std::runtime_error("events file must hold a JSON array");
  std::vector<ReplayEvent> events;
  // The index in error messages is the entry's place in the array, counted from 0 and taken before
  // sorting.
  for (size_t i = 0; i < doc.size(); ++i) events.push_back(ParseEvent(doc[i], i));
  SortByFrame(events);
  return events;
}

std::vector<ReplayEvent> LoadEvents(const std::filesystem::path& file) {
  // Each entry is checked as it is read: the file is never a document in memory.
  std::vector<ReplayEvent> events;
  engine::ReadJsonArrayFile(file, "events file", static_cast<size_t>(engine::Settings::GetInt("eventsFileMaxBytes")),
                            [&](nlohmann::json e, size_t i) {
                              try {
                                events.push_back(ParseEvent(e, i));
                              } catch (const std::runtime_error& error) {
                                // Adds the file's name in front, giving "FILE: events entry 3:
                                // ...", since ParseEvent knows just the index.
                                throw std::runtime_error(file.string() + ": " + error.what());
                              }
                            });
  // Sorting waits until the whole file is read, because entries may come in any frame order.
  SortByFrame(events);
  return events;
}

void InstallEventReplay(std::vector<ReplayEvent> events) {
  // The list and the position are held by shared pointers, so copies of the hook advance one
  // common position and no event is delivered twice.
  auto pending = std::make_shared<std::vector<ReplayEvent>>(std::move(events));
  auto next = std::make_shared<size_t>(0);
  engine::Engine::Instance().AddFrameBeginHook([pending, next] {
    // Events whose frame has already passed are delivered too: with frames 3, 3 and 7, a first
    // call in frame 5 delivers both 3s in order and leaves 7 waiting. The position moves on before
    // Deliver runs, so an event that throws is not tried again.
    const int64_t frame = engine::Time::frameCount();
    while (*next < pending->size() && (*pending)[*next].frame <= frame) Deliver((*pending)[(*next)++]);
  });
}

}  // namespace app
