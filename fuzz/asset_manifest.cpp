// The bundle manifest comes with downloaded content: read arbitrary bytes as one and
// walk every bundle's dependencies.
#include <cstdint>
#include <string_view>

#include "engine/assets/AssetBundleManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto manifest = engine::AssetBundleManifest::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!manifest) return 0;
  manifest->GetAllAssetBundlesWithVariant();
  for (const auto& name : manifest->GetAllAssetBundles()) {
    manifest->GetAllDependencies(name);
    manifest->GetAssetBundleHash(name);
  }
  return 0;
}
