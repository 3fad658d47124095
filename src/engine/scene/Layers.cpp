/*
 * Keeps one table of 32 layer names in the process state and converts between names, indices and
 * bit masks. Lookups scan upward, so a name held by two layers resolves to the lower one.
 */
#include "engine/scene/Layers.h"

#include <array>
#include "engine/base/ProcessState.h"

namespace engine {

namespace {
std::array<std::string, 32> Defaults() {
  std::array<std::string, 32> names;
  names[0] = "Default";
  names[1] = "TransparentFX";
  names[2] = "Ignore Raycast";
  names[4] = "Water";
  names[5] = "UI";
  return names;
}
struct LayerNames {
  std::array<std::string, 32> names = Defaults();
};
std::array<std::string, 32>& Names() { return ProcessState::Get<LayerNames>().names; }
}  // namespace

int LayerMask::NameToLayer(const std::string& name) {
  if (name.empty()) return -1;
  for (int i = 0; i < 32; ++i)
    if (Names()[i] == name) return i;
  return -1;
}

std::string LayerMask::LayerToName(int layer) { return layer >= 0 && layer < 32 ? Names()[layer] : std::string(); }

int LayerMask::GetMask(const std::vector<std::string>& names) {
  unsigned mask = 0;
  for (auto& n : names)
    if (int layer = NameToLayer(n); layer >= 0) mask |= 1u << layer;
  // Built unsigned because layer 31 uses the sign bit. "Default" and "UI" give 1 | 32 = 33.
  return static_cast<int>(mask);
}

void LayerMask::SetLayerName(int layer, const std::string& name) {
  if (layer >= 0 && layer < 32) Names()[layer] = name;
}

}  // namespace engine
