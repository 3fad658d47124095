/*
 * Reads named material properties, with a fallback for unset names, and clones materials.
 */
#include "engine/scene/Material.h"

namespace engine {

glm::vec4 Material::GetColor(const std::string& name) const {
  auto it = colors_.find(name);
  return it == colors_.end() ? glm::vec4(1.0f) : it->second;
}

float Material::GetFloat(const std::string& name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.0f : it->second;
}

std::shared_ptr<Object> Material::GetTexture(const std::string& name) const {
  auto it = textures_.find(name);
  return it == textures_.end() ? nullptr : it->second;
}

std::shared_ptr<Material> Material::Clone() const {
  auto copy = std::make_shared<Material>(GetName() + " (Instance)", shader_);
  // The maps are copied, but texture entries are shared pointers, so both materials refer to the
  // same texture objects.
  copy->colors_ = colors_;
  copy->floats_ = floats_;
  copy->textures_ = textures_;
  return copy;
}

}  // namespace engine
