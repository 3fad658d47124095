#pragma once
// A material: a shader name and named properties (colours, numbers). The headless engine
// draws nothing, so a material is plain data that callers read back.
#include <map>
#include <memory>
#include <string>

#include <glm/vec4.hpp>

#include "engine/scene/Object.h"

namespace engine {

class Material : public Object {
 public:
  explicit Material(std::string name = "Material", std::string shader = "Standard")
      : Object(std::move(name)), shader_(std::move(shader)) {}
  const char* TypeName() const override { return "Material"; }

  const std::string& shader() const { return shader_; }
  void SetShader(std::string shader) { shader_ = std::move(shader); }

  bool HasProperty(const std::string& name) const { return colors_.count(name) || floats_.count(name); }
  // Unset properties read as opaque white / 0.
  glm::vec4 GetColor(const std::string& name) const;
  void SetColor(const std::string& name, const glm::vec4& rgba) { colors_[name] = rgba; }
  float GetFloat(const std::string& name) const;
  void SetFloat(const std::string& name, float value) { floats_[name] = value; }

  // A copy with its own properties; the name gets " (Instance)" like an instantiated copy.
  std::shared_ptr<Material> Clone() const;

 private:
  std::string shader_;
  std::map<std::string, glm::vec4> colors_;
  std::map<std::string, float> floats_;
};

}  // namespace engine
