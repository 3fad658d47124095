/*
 * Reads an animator controller from JSON and checks it completely, so that Animator can use its
 * indices and divide by its lengths without further tests. Parse hands the document to
 * ControllerReader, which fills the controller directly, using small helpers that throw
 * std::invalid_argument with the path of the bad entry. Order matters: the layer name comes before
 * states, and parameters and states before the transitions that refer to them. Names are resolved
 * to indices during reading; TryParse turns a failure into nullptr and a message.
 */
#include "engine/scene/AnimatorController.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace engine {

using json = nlohmann::json;

namespace {

[[noreturn]] void Fail(const std::string& where, const std::string& why) {
  throw std::invalid_argument(where + ": " + why);
}

// Called first on each object: it also proves that the node is an object, and it refuses misspelt
// keys that would otherwise fall back to a default unnoticed.
void OnlyKeys(const json& node, const std::string& where, std::initializer_list<const char*> keys) {
  if (!node.is_object()) Fail(where, "must be an object");
  for (auto it = node.begin(); it != node.end(); ++it) {
    const std::string& key = it.key();
    if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; }))
      Fail(where, Format("unknown key \"{0}\"", Log::Excerpt(key)));
  }
}

// Returns a pointer into the document, valid as long as the document is. A key holding null is
// found, not absent, so the type checks of the callers refuse it.
const json* Field(const json& node, const char* key) {
  auto it = node.find(key);
  return it == node.end() ? nullptr : &*it;
}

std::string Text(const json& node, const char* key, const std::string& where, bool required) {
  const json* v = Field(node, key);
  if (!v) {
    if (required) Fail(where, Format("\"{0}\" is missing", key));
    return {};
  }
  // An empty text is refused even when the key is optional; only leaving the key out gives an
  // empty result.
  if (!v->is_string() || v->get_ref<const std::string&>().empty()) Fail(where, Format("\"{0}\" must be a non-empty text", key));
  return v->get<std::string>();
}

// Both bounds are inclusive and are tested on the double, before it is narrowed to float. The
// fallback is returned unchecked, so callers must pass one that is in range.
float Number(const json& node, const char* key, const std::string& where, float fallback, float low, float high) {
  const json* v = Field(node, key);
  if (!v) return fallback;
  if (!v->is_number() || !std::isfinite(v->get<double>()) || v->get<double>() < low || v->get<double>() > high)
    Fail(where, Format("\"{0}\" must be a number from {1} to {2}", key, low, high));
  return v->get<float>();
}

bool Bool(const json& node, const char* key, const std::string& where, bool fallback) {
  const json* v = Field(node, key);
  if (!v) return fallback;
  if (!v->is_boolean()) Fail(where, Format("\"{0}\" must be true or false", key));
  return v->get<bool>();
}

const json& List(const json& node, const char* key, const std::string& where, bool required) {
  // An absent optional list is returned as this shared empty array, so callers can loop over the
  // reference without a null test. It is static because a local one would be gone after the
  // return.
  static const json empty = json::array();
  const json* v = Field(node, key);
  if (!v) {
    if (required) Fail(where, Format("\"{0}\" is missing", key));
    return empty;
  }
  if (!v->is_array()) Fail(where, Format("\"{0}\" must be an array", key));
  if (v->size() > AnimatorController::kMaxEntries)
    Fail(where, Format("\"{0}\" has more than {1} entries", key, AnimatorController::kMaxEntries));
  return *v;
}

// The caller supplies the dot: "" with "states" and 2 gives "states[2]", and that with ".events"
// and 0 gives "states[2].events[0]".
std::string At(const std::string& where, const char* key, size_t i) { return Format("{0}{1}[{2}]", where, key, i); }

constexpr float kLimit = 1e9f;

}  // namespace

struct ControllerReader {
  AnimatorController& c;

  void Read(const json& doc) {
    OnlyKeys(doc, "controller", {"layer", "parameters", "defaultState", "states", "transitions"});
    // Text would return an empty string for an absent key, so the Field test keeps the layer name
    // the controller was constructed with.
    if (Field(doc, "layer")) c.layer_ = Text(doc, "layer", "controller", true);
    for (size_t i = 0; const json& p : List(doc, "parameters", "controller", false)) ReadParameter(p, At("", "parameters", i++));
    const json& states = List(doc, "states", "controller", true);
    if (states.empty()) Fail("controller", "\"states\" must name at least one state");
    for (size_t i = 0; const json& s : states) ReadState(s, At("", "states", i++));
    // Looked up only now because the states must exist first. Without the key, defaultState_ keeps
    // its initial value.
    if (Field(doc, "defaultState")) {
      const std::string name = Text(doc, "defaultState", "controller", true);
      c.defaultState_ = c.FindState(name);
      if (c.defaultState_ < 0) Fail("defaultState", Format("there is no state \"{0}\"", Log::Excerpt(name)));
    }
    for (size_t i = 0; const json& t : List(doc, "transitions", "controller", false)) ReadTransition(t, At("", "transitions", i++));
  }

  void ReadParameter(const json& p, const std::string& where) {
    OnlyKeys(p, where, {"name", "type", "default"});
    AnimatorControllerParameter out;
    out.name = Text(p, "name", where, true);
    const std::string type = Text(p, "type", where, true);
    static const std::pair<const char*, AnimatorControllerParameterType> kTypes[] = {
        {"float", AnimatorControllerParameterType::Float}, {"int", AnimatorControllerParameterType::Int},
        {"bool", AnimatorControllerParameterType::Bool}, {"trigger", AnimatorControllerParameterType::Trigger}};
    auto known = std::find_if(std::begin(kTypes), std::end(kTypes), [&](auto& t) { return type == t.first; });
    if (known == std::end(kTypes)) Fail(where, "\"type\" must be float, int, bool or trigger");
    out.type = known->second;
    // The type decides what "default" may hold: flags take only true or false, stored as 1 or 0,
    // so a bool with default 1 is refused. An int may be written as 2.0 but not as 2.5.
    const bool flag = out.type == AnimatorControllerParameterType::Bool || out.type == AnimatorControllerParameterType::Trigger;
    if (flag) out.value = Bool(p, "default", where, false) ? 1.0f : 0.0f;
    else out.value = Number(p, "default", where, 0.0f, -kLimit, kLimit);
    if (out.type == AnimatorControllerParameterType::Int && out.value != std::floor(out.value))
      Fail(where, "\"default\" of an int must be a whole number");
    // Lookups stop at the first match, so a second parameter of the same name could never be
    // reached by a condition.
    if (FindParameter(out.name) >= 0) Fail(where, Format("a second parameter \"{0}\"", Log::Excerpt(out.name)));
    c.parameters_.push_back(std::move(out));
  }

  void ReadState(const json& s, const std::string& where) {
    OnlyKeys(s, where, {"name", "length", "speed", "loop", "events"});
    AnimatorStateDesc out;
    out.name = Text(s, "name", where, true);
    // "Any State" is reserved for the "from" of transitions, and the dot separates layer from
    // state in a full name. Allowing either in a state name would make lookups ambiguous.
    if (out.name == AnimatorController::kAnyState || out.name.find('.') != std::string::npos)
      Fail(where, "a state name must not be \"Any State\" nor hold a \".\"");
    if (c.FindState(out.name) >= 0) Fail(where, Format("a second state \"{0}\"", Log::Excerpt(out.name)));
    out.length = Number(s, "length", where, 1.0f, 0.0f, kLimit);
    // Number accepts its lower bound of 0, and a tiny value such as 1e-60 becomes 0 when narrowed
    // to float. Both must be stopped here, since Animator::Advance divides by the length.
    if (out.length <= 0) Fail(where, "\"length\" must be above zero");
    // Zero is allowed and holds the state at its current time; negative speeds are refused, so a
    // state's own speed cannot run time backwards.
    out.speed = Number(s, "speed", where, 1.0f, 0.0f, kLimit);
    out.loop = Bool(s, "loop", where, true);
    for (size_t i = 0; const json& e : List(s, "events", where, false)) {
      const std::string at = At(where, ".events", i++);
      OnlyKeys(e, at, {"time", "function", "int"});
      AnimatorClipEvent ev;
      // Event time is a fraction of the state's length, not seconds: 0.5 in a state of length 4
      // comes 2 seconds in at speed 1.
      ev.time = Number(e, "time", at, 0.0f, 0.0f, 1.0f);
      ev.function = Text(e, "function", at, true);
      if (const json* v = Field(e, "int")) {
        if (!v->is_number_integer() || v->get<int64_t>() < INT32_MIN || v->get<int64_t>() > INT32_MAX)
          Fail(at, "\"int\" must be a whole number (32 bits)");
        ev.intParameter = static_cast<int>(v->get<int64_t>());
      }
      out.events.push_back(std::move(ev));
    }
    // Animator::FireEvents calls events in stored order, so they must be sorted by time. The
    // stable sort keeps events with equal times in the order of the document.
    std::stable_sort(out.events.begin(), out.events.end(), [](auto& a, auto& b) { return a.time < b.time; });
    c.states_.push_back(std::move(out));
  }

  void ReadTransition(const json& t, const std::string& where) {
    OnlyKeys(t, where, {"from", "to", "conditions", "exitTime"});
    AnimatorTransitionDesc out;
    const std::string from = Text(t, "from", where, true);
    // The -1 is what Animator::TakeTransition recognises as "from any state". "to" has no such
    // case: no state can bear that name, so State refuses it there.
    out.from = from == AnimatorController::kAnyState ? -1 : State(from, where, "from");
    out.to = State(Text(t, "to", where, true), where, "to");
    // Set only when the key is present, because an exit time of 0 is different from none: it
    // counts as a way out and holds at once. Values above 1 are allowed and span several loops.
    if (Field(t, "exitTime")) out.exitTime = Number(t, "exitTime", where, 0.0f, 0.0f, kLimit);
    if (out.exitTime && out.from < 0) Fail(where, "a transition from \"Any State\" cannot have an exit time");
    for (size_t i = 0; const json& k : List(t, "conditions", where, false)) {
      const std::string at = At(where, ".conditions", i++);
      OnlyKeys(k, at, {"parameter", "value"});
      AnimatorTransitionDesc::Condition cond;
      const std::string name = Text(k, "parameter", at, true);
      cond.parameter = FindParameter(name);
      if (cond.parameter < 0) Fail(at, Format("there is no parameter \"{0}\"", Log::Excerpt(name)));
      const auto type = c.parameters_[static_cast<size_t>(cond.parameter)].type;
      // Animator::TakeTransition only tests whether a value is zero, so conditions on float and
      // int parameters are refused.
      if (type != AnimatorControllerParameterType::Bool && type != AnimatorControllerParameterType::Trigger)
        Fail(at, Format("parameter \"{0}\" is not a bool or a trigger", Log::Excerpt(name)));
      cond.value = Bool(k, "value", at, true);
      // A condition on an unset trigger would have nothing to wait for or use up, so only true is
      // accepted, which is also the default.
      if (type == AnimatorControllerParameterType::Trigger && !cond.value)
        Fail(at, Format("trigger \"{0}\" can only be waited for (value true)", Log::Excerpt(name)));
      out.conditions.push_back(cond);
    }
    // With neither, the transition would hold on the first advance and its source state would be
    // left immediately.
    if (out.conditions.empty() && !out.exitTime) Fail(where, "a transition needs a condition or an exit time");
    c.transitions_.push_back(std::move(out));
  }

  // Accepts short and full names, as FindState does, and turns its -1 into an error, so a negative
  // "from" can only mean "Any State".
  int State(const std::string& name, const std::string& where, const char* key) {
    int i = c.FindState(name);
    if (i < 0) Fail(where, Format("\"{0}\": there is no state \"{1}\"", key, Log::Excerpt(name)));
    return i;
  }

  // The index is stored in conditions and later used on the animator's copy of this list, so
  // parameters must not be reordered once transitions are read.
  int FindParameter(const std::string& name) const {
    for (size_t i = 0; i < c.parameters_.size(); ++i)
      if (c.parameters_[i].name == name) return static_cast<int>(i);
    return -1;
  }
};

// Strips the prefix only when it is exactly this controller's layer, a dot and at least one more
// character: in layer "Base Layer", "Base Layer.Run" becomes "Run". With another prefix the name
// keeps its dot and matches nothing, since state names hold none.
int AnimatorController::FindState(std::string_view name) const {
  std::string_view shortName = name;
  if (name.size() > layer_.size() + 1 && name.substr(0, layer_.size()) == layer_ && name[layer_.size()] == '.')
    shortName = name.substr(layer_.size() + 1);
  for (size_t i = 0; i < states_.size(); ++i)
    if (states_[i].name == shortName) return static_cast<int>(i);
  return -1;
}

std::shared_ptr<AnimatorController> AnimatorController::Parse(std::string_view text) {
  // Exceptions are off here, so a syntax error comes back as a discarded value and is reported in
  // the same form as the other errors.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) throw std::invalid_argument("controller: not valid JSON");
  auto out = std::make_shared<AnimatorController>();
  ControllerReader{*out}.Read(doc);
  return out;
}

// Catches every std::exception, not just the reader's own errors. `error` may be null, and on
// success it is left untouched, so test the returned pointer rather than the text.
std::shared_ptr<AnimatorController> AnimatorController::TryParse(std::string_view text, std::string* error) {
  try {
    return Parse(text);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return nullptr;
  }
}

}  // namespace engine
