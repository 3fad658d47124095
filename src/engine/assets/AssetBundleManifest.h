#pragma once
// The manifest of a content build as an engine object: every bundle file with its
// hash, its direct dependencies and its variant (format: engine/content/Manifest.h).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/Manifest.h"
#include "engine/scene/Object.h"

namespace engine {

class AssetBundleManifest : public Object {
 public:
  static constexpr const char* kKind = content::kManifestKind;
  // nullptr when the text is not a manifest (content::ReadManifest).
  static std::shared_ptr<AssetBundleManifest> Parse(std::string_view json);

  const char* TypeName() const override { return "AssetBundleManifest"; }
  std::vector<std::string> GetAllAssetBundles() const;
  // Bundles that have a variant, in name order (listed once, when the manifest is read).
  const std::vector<std::string>& GetAllAssetBundlesWithVariant() const { return withVariant_; }
  std::vector<std::string> GetDirectDependencies(const std::string& bundle) const;
  // Dependencies of dependencies too, each once, nearest first; cycles end the walk.
  std::vector<std::string> GetAllDependencies(const std::string& bundle) const;
  // The bundle's hash; empty for an unknown bundle.
  std::string GetAssetBundleHash(const std::string& bundle) const;

 private:
  content::ManifestBundles bundles_;
  std::vector<std::string> withVariant_;
};

}  // namespace engine
