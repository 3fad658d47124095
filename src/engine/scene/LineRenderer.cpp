/*
 * Stores a polyline's points and its material, and swaps the shared material for a private clone
 * on the first material() call.
 */
#include "engine/scene/LineRenderer.h"

#include <algorithm>

#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace engine {

void LineRenderer::SetSharedMaterial(std::shared_ptr<Material> material) {
  sharedMaterial_ = std::move(material);
  // Without this, material() would go on returning the instance made from the previous material.
  instance_.reset();
}

const std::shared_ptr<Material>& LineRenderer::material() {
  if (!instance_) {
    instance_ = sharedMaterial_ ? sharedMaterial_->Clone() : std::make_shared<Material>("Default-Line (Instance)");
    // From here sharedMaterial() returns the instance too, so both accessors show the same edits.
    sharedMaterial_ = instance_;
  }
  return instance_;
}

void LineRenderer::SetPositionCount(int count) { positions_.resize(static_cast<size_t>(std::max(count, 0)), glm::vec3(0.0f)); }

bool LineRenderer::SetPosition(int index, const glm::vec3& position) {
  if (index < 0 || index >= positionCount()) {
    Log::Error(Format("LineRenderer.SetPosition: index {0} is out of bounds (positionCount {1})", index, positionCount()));
    return false;
  }
  positions_[static_cast<size_t>(index)] = position;
  return true;
}

glm::vec3 LineRenderer::GetPosition(int index) const {
  if (index < 0 || index >= positionCount()) return glm::vec3(0.0f);
  return positions_[static_cast<size_t>(index)];
}

}  // namespace engine
