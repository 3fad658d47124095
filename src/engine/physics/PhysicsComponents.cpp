/*
 * Turns the JSON settings of object templates into physics components. RegisterPhysicsComponents
 * gives the factory one maker per type; when run, a maker adds the component and calls a setup
 * that reads the settings through Vec, Num and ShapeOf, then builds the body. The readers throw on
 * malformed values, and the maker turns the exception into a log line, so one bad entry does not
 * stop the caller.
 */
#include "engine/physics/PhysicsComponents.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/ObjectTemplate.h"

namespace engine {

namespace {

using json = nlohmann::json;

glm::vec3 Vec(const json& v) {
  // The array and size tests come first because indexing a const json array past its end is
  // undefined.
  if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
    throw std::invalid_argument("a vector is [x, y, z]");
  return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
}

float Num(const json& s, const char* key, float fallback) {
  // Only an absent key takes the fallback: {"radius": null} is present and throws below.
  if (!s.contains(key)) return fallback;
  if (!s[key].is_number()) throw std::invalid_argument(Format("\"{0}\" must be a number", key));
  return s[key].get<float>();
}

ColliderShape ShapeOf(const json& s) {
  ColliderShape shape;
  // A missing or non-string "shape" quietly means box, while an unknown string such as "cone"
  // throws.
  const std::string kind = s.contains("shape") && s["shape"].is_string() ? s["shape"].get<std::string>() : "box";
  static const std::pair<const char*, ColliderShape::Kind> kKinds[] = {{"box", ColliderShape::Kind::Box},
                                                                       {"sphere", ColliderShape::Kind::Sphere},
                                                                       {"capsule", ColliderShape::Kind::Capsule},
                                                                       {"mesh", ColliderShape::Kind::Mesh}};
  auto known = std::find_if(std::begin(kKinds), std::end(kKinds), [&](auto& k) { return kind == k.first; });
  if (known == std::end(kKinds)) throw std::invalid_argument("\"shape\" must be box, sphere, capsule or mesh");
  shape.kind = known->second;
  if (s.contains("size")) shape.size = Vec(s["size"]);
  if (s.contains("center")) shape.center = Vec(s["center"]);
  shape.radius = Num(s, "radius", shape.radius);
  shape.height = Num(s, "height", shape.height);
  if (s.contains("vertices")) {
    if (!s["vertices"].is_array()) throw std::invalid_argument("\"vertices\" must be an array");
    for (auto& v : s["vertices"]) shape.vertices.push_back(Vec(v));
  }
  if (s.contains("indices")) {
    if (!s["indices"].is_array()) throw std::invalid_argument("\"indices\" must be an array");
    for (auto& i : s["indices"]) {
      // Negative numbers and fractions, even 1.0, are not stored as unsigned and are refused here.
      if (!i.is_number_unsigned()) throw std::invalid_argument("\"indices\" must be whole numbers from 0");
      // Clamped before narrowing, since a plain cast would wrap 4294967296 to 0 and name a real
      // vertex; it becomes 4294967295 instead.
      shape.indices.push_back(static_cast<uint32_t>(std::min<uint64_t>(i.get<uint64_t>(), UINT32_MAX)));
    }
  }
  return shape;
}

// Adds T and sets it up; a failure is logged with the object's name.
template <class T, class Setup>
ComponentFactory::Make Maker(const char* type, Setup setup) {
  // The closure keeps the type pointer, not a copy of the text, so callers must pass a string that
  // lives as long as the factory entry, such as a literal.
  return [type, setup](GameObject& go, const json& settings) {
    auto c = go.AddComponent<T>();
    if (!c) return;
    try {
      // Settings that are not an object count as an empty one, so the setup runs with its
      // defaults.
      setup(*c, settings.is_object() ? settings : json::object());
    } catch (const std::exception& e) {
      Log::Error(Format("{0} of {1}: {2}", type, go.GetName(), e.what()));
    }
  };
}

}  // namespace

void RegisterPhysicsComponents() {
  // CharacterController is registered last, so finding it means the other two are there as well.
  if (ComponentFactory::Has("CharacterController")) return;
  ComponentFactory::Register("Collider", Maker<Collider>("Collider", [](Collider& c, const json& s) {
    const bool trigger = s.contains("trigger") && s["trigger"].is_boolean() && s["trigger"].get<bool>();
    c.SetShape(ShapeOf(s), trigger);
  }));
  ComponentFactory::Register("Rigidbody", Maker<Rigidbody>("Rigidbody", [](Rigidbody& r, const json& s) {
    r.SetShape(ShapeOf(s), Num(s, "mass", 1.0f));
  }));
  ComponentFactory::Register(
      "CharacterController", Maker<CharacterController>("CharacterController", [](CharacterController& c, const json& s) {
        // Stored before the capsule values are read, so a valid slope limit stays even when a bad
        // center, radius or height throws.
        c.slopeLimit = Num(s, "slopeLimit", c.slopeLimit);
        const glm::vec3 center = s.contains("center") ? Vec(s["center"]) : glm::vec3(0.0f);
        c.SetCapsule(Num(s, "radius", 0.5f), Num(s, "height", 2.0f), center);
      }));
}

}  // namespace engine
