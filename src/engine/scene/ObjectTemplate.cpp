/*
 * Turns JSON text into ObjectNode trees, and those trees into scene objects. Both Parse functions
 * take the same path inside Guarded: ParseDocument makes the JSON value, a Reader checks it and
 * copies it into nodes, and a thrown failure becomes nullptr with an error text. Component
 * settings stay JSON in the node until Instantiate hands them to the maker that the factory table
 * holds for their type. A component type therefore has to be registered before a document that
 * names it is parsed.
 */
#include "engine/scene/ObjectTemplate.h"

#include <map>
#include <stdexcept>

#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Layers.h"

namespace engine {

namespace {

using nlohmann::json;

// The table is built on the first call, so a Register made during the static initialisation of
// another source file still finds it, with Camera already in it.
std::map<std::string, ComponentFactory::Make>& Factories() {
  static std::map<std::string, ComponentFactory::Make> table = [] {
    std::map<std::string, ComponentFactory::Make> t;
    t["Camera"] = [](GameObject& go, const json& s) {
      auto camera = go.AddComponent<Camera>();
      if (!camera) return;
      // Settings of another kind are left at their defaults: the template comes with content.
      if (s.contains("main") && s["main"].is_boolean()) camera->isMainCamera = s["main"].get<bool>();
      if (s.contains("cullingMask") && s["cullingMask"].is_number_integer()) camera->cullingMask = s["cullingMask"];
    };
    return t;
  }();
  return table;
}

// Checks and copies object descriptions. The object count lasts as long as the Reader, so a scene
// that reads all its roots through one Reader has kMaxObjects as the limit of the whole document,
// not of each root.
struct Reader {
  int objects = 0;

  [[noreturn]] static void Fail(const std::string& why) { throw std::invalid_argument(why); }

  // A missing key leaves `out` untouched, which is how the defaults of ObjectNode, such as a scale
  // of 1, 1, 1, survive.
  static void ReadVector(const json& node, const char* key, float out[3]) {
    if (!node.contains(key)) return;
    const json& v = node[key];
    if (!v.is_array() || v.size() != 3) Fail(Format("\"{0}\" is not an array of three numbers", key));
    for (int i = 0; i < 3; ++i) {
      if (!v[i].is_number()) Fail(Format("\"{0}\" is not an array of three numbers", key));
      out[i] = v[i].get<float>();
    }
  }

  // Both limits are checked before the content of the node is looked at, so they also bound the
  // recursion through "children".
  ObjectNode Read(const json& node, int depth) {
    if (depth > ObjectTemplate::kMaxDepth) Fail(Format("objects nest deeper than {0} levels", ObjectTemplate::kMaxDepth));
    if (++objects > ObjectTemplate::kMaxObjects) Fail(Format("more than {0} objects", ObjectTemplate::kMaxObjects));
    if (!node.is_object()) Fail("an object is not a JSON object");
    ObjectNode out;
    if (node.contains("name")) {
      if (!node["name"].is_string()) Fail("\"name\" is not a text");
      out.name = node["name"].get<std::string>();
    }
    if (node.contains("active")) {
      if (!node["active"].is_boolean()) Fail("\"active\" is not true or false");
      out.active = node["active"].get<bool>();
    }
    if (node.contains("layer")) {
      const json& l = node["layer"];
      // A value of another JSON kind becomes -1, so it fails the range check below just as a
      // negative result of NameToLayer or the number 32 does.
      if (l.is_string()) out.layer = LayerMask::NameToLayer(l.get<std::string>());
      else if (l.is_number_integer()) out.layer = l.get<int>();
      else out.layer = -1;
      if (out.layer < 0 || out.layer > 31) Fail("\"layer\" is not a layer name or number 0..31");
    }
    ReadVector(node, "position", out.position);
    ReadVector(node, "euler", out.euler);
    ReadVector(node, "scale", out.scale);
    if (node.contains("components")) {
      if (!node["components"].is_array()) Fail("\"components\" is not an array");
      for (auto& c : node["components"]) {
        if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) Fail("a component has no \"type\"");
        std::string type = c["type"].get<std::string>();
        if (!ComponentFactory::Has(type)) Fail("unknown component type \"" + type + "\"");
        // The whole component object, "type" included, is kept as the settings. It is shared and
        // const, so copies of a node refer to the same JSON.
        out.components.push_back({type, std::make_shared<const json>(c)});
      }
    }
    if (node.contains("children")) {
      if (!node["children"].is_array()) Fail("\"children\" is not an array");
      for (auto& child : node["children"]) out.children.push_back(Read(child, depth + 1));
    }
    return out;
  }
};

json ParseDocument(std::string_view text) {
  // The last argument turns the parser's exceptions off: bad text comes back as a discarded value
  // and gets the short message below.
  auto doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) throw std::invalid_argument("not valid JSON");
  return doc;
}

// The result of `f` must be a type that nullptr converts to. `error` is written only on failure,
// so after a success it still holds whatever the caller had in it.
template <class F>
auto Guarded(std::string* error, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return nullptr;
  }
}

}  // namespace

std::shared_ptr<GameObject> ObjectNode::Instantiate(Transform* parent) const {
  auto go = GameObject::Create(name);
  go->SetLayer(layer);
  if (parent) go->transform().SetParent(parent, false);
  // The local values are written after the parent is set, so the numbers of the description end up
  // relative to that parent.
  go->transform().SetLocalPosition(glm::vec3(position[0], position[1], position[2]));
  go->transform().SetLocalEulerAngles(glm::vec3(euler[0], euler[1], euler[2]));
  go->transform().SetLocalScale(glm::vec3(scale[0], scale[1], scale[2]));
  // Components and children are made while the object is inactive, so their Awake
  // runs once the whole tree is in place.
  go->SetActive(false);
  for (auto& c : components) ComponentFactory::Create(c.type, *go, *c.settings);
  for (auto& child : children) child.Instantiate(&go->transform());
  // A child gets here while its parent is still inactive, so it becomes active in the hierarchy
  // only when the outermost object of the tree takes its own flag.
  go->SetActive(active);
  return go;
}

std::shared_ptr<ObjectTemplate> ObjectTemplate::Parse(std::string_view text, std::string* error) {
  return Guarded(error, [&] {
    json doc = ParseDocument(text);
    auto t = std::make_shared<ObjectTemplate>();
    t->root_ = Reader{}.Read(doc, 0);
    // A document without a root name gives a template named "GameObject", the default of
    // ObjectNode.
    t->SetName(t->root_.name);
    return t;
  });
}

std::shared_ptr<SceneDescription> SceneDescription::Parse(std::string_view text, std::string* error) {
  return Guarded(error, [&] {
    json doc = ParseDocument(text);
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array())
      throw std::invalid_argument("a scene is {\"objects\": [...]}");
    auto scene = std::make_shared<SceneDescription>();
    Reader reader;
    for (auto& node : doc["objects"]) scene->objects_.push_back(reader.Read(node, 0));
    return scene;
  });
}

void SceneDescription::Instantiate() const {
  for (auto& node : objects_) node.Instantiate();
}

// A second registration of a type replaces the first one, the built-in Camera included.
void ComponentFactory::Register(const std::string& type, Make make) { Factories()[type] = std::move(make); }

bool ComponentFactory::Has(const std::string& type) { return Factories().count(type) > 0; }

void ComponentFactory::Create(const std::string& type, GameObject& go, const nlohmann::json& settings) {
  auto it = Factories().find(type);
  // Nodes read by a Reader had their types checked already, so this is for other callers; the
  // object is left without the component.
  if (it == Factories().end()) {
    Log::Error(Format("No component type {0} for object {1}", type, go.GetName()));
    return;
  }
  it->second(go, settings);
}

}  // namespace engine
