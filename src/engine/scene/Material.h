#pragma once
// A material: a shader name and named properties (colours, numbers, textures). The
// renderer (engine/render) records which material each draw uses; the properties are
// plain data that callers and full-screen passes read back.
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

  bool HasProperty(const std::string& name) const {
    return colors_.count(name) || floats_.count(name) || textures_.count(name);
  }
  // Unset properties read as opaque white / 0.
  glm::vec4 GetColor(const std::string& name) const;
  void SetColor(const std::string& name, const glm::vec4& rgba) { colors_[name] = rgba; }
  float GetFloat(const std::string& name) const;
  void SetFloat(const std::string& name, float value) { floats_[name] = value; }
  // Textures by property name ("_MainTex"); any texture object (its type tells a 2D
  // texture from a render texture). Unset: nullptr.
  std::shared_ptr<Object> GetTexture(const std::string& name) const;
  void SetTexture(const std::string& name, std::shared_ptr<Object> texture) { textures_[name] = std::move(texture); }
  const std::map<std::string, float>& floats() const { return floats_; }
  const std::map<std::string, glm::vec4>& colors() const { return colors_; }

  // A copy with its own properties; the name gets " (Instance)" like an instantiated copy.
  std::shared_ptr<Material> Clone() const;

 private:
  std::string shader_;
  std::map<std::string, glm::vec4> colors_;
  std::map<std::string, float> floats_;
  std::map<std::string, std::shared_ptr<Object>> textures_;
};

}  // namespace engine
