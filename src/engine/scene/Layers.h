#pragma once
// Layer names of the headless engine (32 layers) and masks over them. The built-in
// names are those of an empty project; content adds its own with SetLayerName.
#include <string>
#include <vector>

namespace engine {

class LayerMask {
 public:
  // -1 for an unknown name.
  static int NameToLayer(const std::string& name);
  static std::string LayerToName(int layer);
  // The bits of the named layers; unknown names add nothing.
  static int GetMask(const std::vector<std::string>& names);
  static void SetLayerName(int layer, const std::string& name);
};

}  // namespace engine
