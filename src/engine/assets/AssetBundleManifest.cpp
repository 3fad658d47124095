/*
 * Answers queries about the bundles of a parsed manifest. Parse fills the bundle table and the
 * variant list once; the queries here only read the table and hand out copies. The walk over
 * indirect dependencies is built on the direct lookup, so a name the table lacks adds nothing
 * further.
 */
#include "engine/assets/AssetBundleManifest.h"

#include <deque>
#include <set>

namespace engine {

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Parse(std::string_view text) {
  auto bundles = content::ReadManifest(text);
  if (!bundles) return nullptr;
  auto manifest = std::make_shared<AssetBundleManifest>();
  manifest->SetName(content::kManifestAsset);
  manifest->bundles_ = std::move(*bundles);
  for (auto& [name, e] : manifest->bundles_)
    if (!e.variant.empty()) manifest->withVariant_.push_back(name);
  return manifest;
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
  std::vector<std::string> out;
  for (auto& [name, e] : bundles_) out.push_back(name);
  return out;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(const std::string& bundle) const {
  auto it = bundles_.find(bundle);
  return it == bundles_.end() ? std::vector<std::string>{} : it->second.dependencies;
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(const std::string& bundle) const {
  std::vector<std::string> out;
  // Seeding with the bundle itself keeps it out of its own result when a cycle leads back: with A
  // needing B and C, and B needing A and D, the result for A is B, C, D.
  std::set<std::string> seen{bundle};
  std::deque<std::string> queue{bundle};
  while (!queue.empty()) {
    std::string next = queue.front();
    queue.pop_front();
    for (auto& d : GetDirectDependencies(next))
      if (seen.insert(d).second) {
        out.push_back(d);
        queue.push_back(d);
      }
  }
  return out;
}

std::string AssetBundleManifest::GetAssetBundleHash(const std::string& bundle) const {
  auto it = bundles_.find(bundle);
  return it == bundles_.end() ? std::string() : it->second.hash;
}

}  // namespace engine
