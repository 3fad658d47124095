#pragma once
// A renderer that draws a polyline through its points (a laser, a trail). It uses a
// shared material until its own instance is asked for: material() clones the shared one
// on first use, so changes stay on this renderer.
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/scene/Component.h"
#include "engine/scene/Material.h"

namespace engine {

class LineRenderer : public Component {
 public:
  const std::shared_ptr<Material>& sharedMaterial() const { return sharedMaterial_; }
  void SetSharedMaterial(std::shared_ptr<Material> material);
  // This renderer's own material instance (created on first use; a default material when
  // there is no shared one).
  const std::shared_ptr<Material>& material();

  int positionCount() const { return static_cast<int>(positions_.size()); }
  // New points start at the origin; existing ones are kept.
  void SetPositionCount(int count);
  // False (and logged) for an index outside the points.
  bool SetPosition(int index, const glm::vec3& position);
  glm::vec3 GetPosition(int index) const;  // the origin when out of range
  const std::vector<glm::vec3>& positions() const { return positions_; }

 private:
  std::shared_ptr<Material> sharedMaterial_;
  std::shared_ptr<Material> instance_;
  std::vector<glm::vec3> positions_ = std::vector<glm::vec3>(2, glm::vec3(0.0f));
};

}  // namespace engine
