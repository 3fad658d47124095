#include "engine/scene/Layers.h"

#include <array>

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
std::array<std::string, 32> g_names = Defaults();
}  // namespace

int LayerMask::NameToLayer(const std::string& name) {
  if (name.empty()) return -1;
  for (int i = 0; i < 32; ++i)
    if (g_names[i] == name) return i;
  return -1;
}

std::string LayerMask::LayerToName(int layer) { return layer >= 0 && layer < 32 ? g_names[layer] : std::string(); }

int LayerMask::GetMask(const std::vector<std::string>& names) {
  unsigned mask = 0;
  for (auto& n : names)
    if (int layer = NameToLayer(n); layer >= 0) mask |= 1u << layer;
  return static_cast<int>(mask);
}

void LayerMask::SetLayerName(int layer, const std::string& name) {
  if (layer >= 0 && layer < 32) g_names[layer] = name;
}

void LayerMask::Reset() { g_names = Defaults(); }

}  // namespace engine
