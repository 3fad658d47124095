#pragma once
// The manifest of a content build: every bundle file with its hash, its direct
// dependencies and its variant. Stored as the asset "AssetBundleManifest" (kind
// "manifest") of the bundle "StreamingAssets", as JSON:
//   {"bundles": {"hero.abpak": {"hash": "<md5>", "dependencies": ["common.abpak"]},
//                "ui/atlas.hd": {"hash": "...", "dependencies": [], "variant": "hd"}}}
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/Object.h"

namespace engine {

class AssetBundleManifest : public Object {
 public:
  static constexpr const char* kKind = "manifest";
  // nullptr when the text is not a manifest of the form above (entries of the wrong
  // form make the whole manifest invalid: a half-read manifest would load wrong bundles).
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
  struct Entry {
    std::string hash, variant;
    std::vector<std::string> dependencies;
  };
  std::map<std::string, Entry> bundles_;
  std::vector<std::string> withVariant_;
};

}  // namespace engine
