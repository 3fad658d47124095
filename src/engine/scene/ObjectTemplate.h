#pragma once
// Object templates (asset kind "prefab") and scenes (kind "scene"): JSON descriptions of
// scene-object trees that instantiate into scene objects with their components.
//   object:  {"name": "Hero", "active": true, "layer": "UI" | 5,
//             "position": [x, y, z], "euler": [x, y, z], "scale": [x, y, z],
//             "components": [{"type": "Camera", ...settings}], "children": [object...]}
//   scene:   {"objects": [object...]}
// Readers are bounded: at most kMaxDepth levels and kMaxObjects objects per document.
// Component types are made by ComponentFactory; an unknown type is an error of the
// document, so content with a misspelt component fails when it is read.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/scene/Object.h"

namespace engine {

class GameObject;
class Transform;

struct ObjectNode {
  std::string name = "GameObject";
  bool active = true;
  int layer = 0;
  float position[3] = {0, 0, 0};
  float euler[3] = {0, 0, 0};
  float scale[3] = {1, 1, 1};
  struct ComponentSpec {
    std::string type;
    std::shared_ptr<const nlohmann::json> settings;
  };
  std::vector<ComponentSpec> components;
  std::vector<ObjectNode> children;

  // The tree as scene objects; `parent` none: a root object of the loaded scene.
  std::shared_ptr<GameObject> Instantiate(Transform* parent = nullptr) const;
};

class ObjectTemplate : public Object {
 public:
  static constexpr const char* kKind = "prefab";
  static constexpr int kMaxDepth = 64;
  static constexpr int kMaxObjects = 100000;
  // nullptr with `error` set when the text is not an object template.
  static std::shared_ptr<ObjectTemplate> Parse(std::string_view json, std::string* error = nullptr);
  const char* TypeName() const override { return "ObjectTemplate"; }
  const ObjectNode& root() const { return root_; }
  std::shared_ptr<GameObject> Instantiate(Transform* parent = nullptr) const { return root_.Instantiate(parent); }

 private:
  ObjectNode root_;
};

class SceneDescription {
 public:
  static constexpr const char* kKind = "scene";
  static std::shared_ptr<SceneDescription> Parse(std::string_view json, std::string* error = nullptr);
  const std::vector<ObjectNode>& objects() const { return objects_; }
  // Creates every object as a root of the loaded scene.
  void Instantiate() const;

 private:
  std::vector<ObjectNode> objects_;
};

// Makes components of object templates by type name.
class ComponentFactory {
 public:
  using Make = std::function<void(GameObject&, const nlohmann::json& settings)>;
  static void Register(const std::string& type, Make make);
  static bool Has(const std::string& type);
  static void Create(const std::string& type, GameObject& go, const nlohmann::json& settings);
};

}  // namespace engine
