/*
 * Turns action configuration text into an ActionAgent, throwing std::invalid_argument with the
 * path of the bad entry when something does not fit. Parse bounds the nesting, parses the JSON and
 * wraps the root in a Node; the Read functions then descend through Node::List and Node::Record,
 * filling plain structs in place. A field is written only when its key is present, so the struct
 * defaults stand otherwise. Nodes hold references into the parsed document, which must outlive
 * them.
 */
#include "engine/scene/ActionAgent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/scene/ObjectTemplate.h"

namespace engine {

using json = nlohmann::json;

namespace {

// The order must match AniStateType, because a position plus one is cast to the enum: "Attack01"
// is at index 5 and becomes 6.
constexpr std::array<const char*, 18> kStateNames = {
    "Idle",    "Run",     "Jump",    "Jump_Start", "Jump_End", "Attack01", "Attack02", "Attack03", "Die",
    "Damage",  "Skill01", "Skill02", "Skill03",    "Skill04",  "Skill05",  "Skill06",  "Skill07",  "Skill08"};

// One JSON object being read: every key it has must be taken by one of the reads below,
// so a misspelt key is refused rather than silently defaulted.
class Node {
 public:
  Node(const json& value, std::string where) : value_(value), where_(std::move(where)) {
    if (!value_.is_object()) Fail("must be an object");
  }
  // The key check waits for destruction because only then are the reads finished. Destructors are
  // noexcept by default, so without noexcept(false) the throw from Fail would end the program.
  // While another exception is unwinding the check is skipped: a second throw would call
  // std::terminate, and the first error is the one worth reporting.
  ~Node() noexcept(false) {
    if (std::uncaught_exceptions() > 0) return;
    // Names are compared only when the counts differ, which relies on a key being taken at most
    // once per Node.
    if (taken_ != value_.size())
      for (auto it = value_.begin(); it != value_.end(); ++it)
        if (!Taken(it.key())) Fail(Format("unknown key \"{0}\"", Log::Excerpt(it.key())));
  }
  [[noreturn]] void Fail(const std::string& why) const { throw std::invalid_argument(where_ + ": " + why); }
  std::string At(const char* key) const { return where_ + "." + key; }

  // A key holding JSON null counts as present, so the typed reads below refuse it instead of
  // keeping the default. Only the key's pointer is stored, so pass literals or other strings that
  // outlive the Node.
  const json* Take(const char* key) {
    auto it = value_.find(key);
    if (it == value_.end()) return nullptr;
    keys_.push_back(key);
    ++taken_;
    return &*it;
  }
  void Text(const char* key, std::string& out) {
    if (const json* v = Take(key)) {
      if (!v->is_string()) Fail(Format("\"{0}\" must be a text", key));
      out = v->get<std::string>();
    }
  }
  void Number(const char* key, float& out, float low = 0) {
    if (const json* v = Take(key)) {
      // NaN stands in for a value that is not a number, so the finite check refuses both. The
      // range is tested as a double before the cast: 1e39 is a finite double but too large for a
      // float.
      const double d = v->is_number() ? v->get<double>() : std::nan("");
      if (!std::isfinite(d) || d < low || d > std::numeric_limits<float>::max())
        Fail(Format("\"{0}\" must be a finite number of at least {1}", key, low));
      out = static_cast<float>(d);
    }
  }
  void Integer(const char* key, int32_t& out) {
    if (const json* v = Take(key)) {
      if (!v->is_number_integer() || v->get<int64_t>() < std::numeric_limits<int32_t>::min() ||
          v->get<int64_t>() > std::numeric_limits<int32_t>::max())
        Fail(Format("\"{0}\" must be a 32-bit integer", key));
      out = static_cast<int32_t>(v->get<int64_t>());
    }
  }
  void Bool(const char* key, bool& out) {
    if (const json* v = Take(key)) {
      if (!v->is_boolean()) Fail(Format("\"{0}\" must be true or false", key));
      out = v->get<bool>();
    }
  }
  // Components may be negative, unlike the values Number reads; only their magnitude is bounded.
  void Vector(const char* key, glm::vec3& out) {
    if (const json* v = Take(key)) {
      if (!v->is_array() || v->size() != 3) Fail(Format("\"{0}\" must be a list of 3 numbers", key));
      for (int i = 0; i < 3; ++i) {
        const double d = (*v)[i].is_number() ? (*v)[i].get<double>() : std::nan("");
        if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
          Fail(Format("\"{0}\" must be a list of 3 finite numbers", key));
        out[i] = static_cast<float>(d);
      }
    }
  }
  // The list under `key` (absent: none), each entry read by `read`.
  template <class T, class Read>
  void List(const char* key, std::vector<T>& out, Read read) {
    const json* v = Take(key);
    if (!v) return;
    if (!v->is_array()) Fail(Format("\"{0}\" must be a list", key));
    if (v->size() > ActionAgent::kMaxEntries)
      Fail(Format("\"{0}\" has more than {1} entries", key, ActionAgent::kMaxEntries));
    // Sized once, after the limit check, so the references handed to `read` stay valid while the
    // entries are filled.
    out.resize(v->size());
    // The Node is a temporary of this statement, so its unknown-key check runs right after `read`
    // returns, before the next entry. Paths grow on the way down: "action
    // agent.actionList[2].actionFireDatas[0]".
    for (size_t i = 0; i < v->size(); ++i) read(Node((*v)[i], Format("{0}[{1}]", At(key), i)), out[i]);
  }
  // The object under `key` (absent: the defaults), read by `read`.
  template <class T, class Read>
  void Record(const char* key, T& out, Read read) {
    if (const json* v = Take(key)) read(Node(*v, At(key)), out);
  }

 private:
  bool Taken(const std::string& key) const {
    for (const char* k : keys_)
      if (key == k) return true;
    return false;
  }
  const json& value_;
  std::string where_;
  std::vector<const char*> keys_;
  size_t taken_ = 0;
};

// An unknown name falls out of the string branch and reaches the Fail at the end, as do numbers
// outside 1 to 18 and other types. The range test comes before the cast so that the enum holds
// only named values; 3.0 is refused because JSON reads it as a floating-point number.
void ReadStateType(Node& n, AniStateType& out) {
  const json* v = n.Take("aniStateType");
  if (!v) n.Fail("\"aniStateType\" is missing");
  if (v->is_string()) {
    if (auto t = AniStateTypeOf(v->get<std::string>())) {
      out = *t;
      return;
    }
  } else if (v->is_number_integer() && v->get<int64_t>() >= 1 && v->get<int64_t>() <= int64_t(kStateNames.size())) {
    out = static_cast<AniStateType>(v->get<int64_t>());
    return;
  }
  n.Fail("\"aniStateType\" must be a state from 1 (Idle) to 18 (Skill08) or its name");
}

void ReadEffect(Node&& n, EffectData& e) {
  n.Number("fireTime", e.fireTime);
  n.Text("effectPath", e.effectPath);
  if (const json* t = n.Take("effectObj"); t && !t->is_null()) {
    std::string error;
    // ObjectTemplate::Parse takes text, so the subtree is written out again. A value that is not
    // an object skips the call and leaves `error` empty, which drops the suffix from the message.
    auto made = t->is_object() ? ObjectTemplate::Parse(t->dump(), &error) : nullptr;
    if (!made) n.Fail("\"effectObj\" is not an object template" + (error.empty() ? "" : ": " + error));
    // The name is set before the move because effectObj points to a const template. effectPath
    // wins when it is not empty, so it has to be read before this point.
    made->SetName(e.effectPath.empty() ? made->root().name : e.effectPath);
    e.effectObj = std::move(made);
  }
  n.Number("deadTime", e.deadTime);
  n.Bool("bLinkTaget", e.bLinkTaget);
  n.Bool("bHasMoving", e.bHasMoving);
  n.Vector("offsetPos", e.offsetPos);
}

void ReadFire(Node&& n, AcitonFireData& f) {
  n.Text("subNodeName", f.subNodeName);
  n.Record("cameraShakeData", f.cameraShakeData, [](Node&& s, CameraShakeData& c) {
    s.Vector("shakeAmount", c.shakeAmount);
    s.Vector("rotationAmount", c.rotationAmount);
    s.Number("distance", c.distance);
    s.Number("speed", c.speed);
    s.Number("fireTime", c.fireTime);
  });
  n.Record("effectData", f.effectData, ReadEffect);
  n.Record("audioData", f.audioData, [](Node&& a, AudioData& d) {
    a.Text("audioClipPath", d.audioClipPath);
    a.Text("audioClip", d.audioClip);
    a.Number("fireTime", d.fireTime);
  });
}

void ReadAction(Node&& n, ActionData& a) {
  n.Text("aniClipDesc", a.aniClipDesc);
  n.Text("aniClipPath", a.aniClipPath);
  ReadStateType(n, a.aniStateType);
  n.List("actionFireDatas", a.actionFireDatas, ReadFire);
  n.Record("cameraZoomData", a.cameraZoomData, [](Node&& z, CameraZoomData& c) {
    z.Number("startTime", c.startTime);
    z.Number("stayTime", c.stayTime);
    z.Number("endTime", c.endTime);
    z.Integer("speed", c.speed);
  });
  n.Text("aniStateName", a.aniStateName);
  n.Record("stopAniData", a.stopAniData, [](Node&& s, StopAniData& d) {
    s.Number("startTime", d.startTime);
    s.Number("endTime", d.endTime);
  });
}

// The deepest nesting of lists and objects in the text (strings skipped), counted
// without recursion, so a deep document is refused before anything walks it.
size_t NestingDepth(std::string_view text) {
  // For example {"a":[[1]]} gives 3, while {"a":"[["} gives 1.
  size_t depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Steps over the escaped character, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The guard above keeps the unsigned depth from wrapping on surplus closers; such text is
      // left for the JSON parser to refuse.
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::optional<AniStateType> AniStateTypeOf(std::string_view name) {
  for (size_t i = 0; i < kStateNames.size(); ++i)
    if (name == kStateNames[i]) return static_cast<AniStateType>(i + 1);
  return std::nullopt;
}

std::shared_ptr<ActionAgent> ActionAgent::Parse(std::string_view text) {
  if (NestingDepth(text) > kMaxDepth) throw std::invalid_argument(Format("nests deeper than {0} levels", kMaxDepth));
  // With exceptions turned off, bad syntax gives a discarded value, which the next line reports as
  // invalid_argument like the other errors.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) throw std::invalid_argument("not JSON");
  auto agent = std::make_shared<ActionAgent>();
  // A root without "actionList" gives an empty list. If a read throws, the agent is released, so
  // the caller never receives a half-filled one.
  Node(doc, "action agent").List("actionList", agent->actionList, ReadAction);
  return agent;
}

}  // namespace engine
