#include "engine/assets/AssetBundleManifest.h"

#include <deque>
#include <set>

#include <nlohmann/json.hpp>

namespace engine {

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Parse(std::string_view text) {
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("bundles") || !doc["bundles"].is_object()) return nullptr;
  auto manifest = std::make_shared<AssetBundleManifest>();
  manifest->SetName("AssetBundleManifest");
  for (auto& [name, e] : doc["bundles"].items()) {
    if (!e.is_object()) return nullptr;
    Entry entry;
    if (e.contains("hash")) {
      if (!e["hash"].is_string()) return nullptr;
      entry.hash = e["hash"].get<std::string>();
    }
    if (e.contains("variant")) {
      if (!e["variant"].is_string()) return nullptr;
      entry.variant = e["variant"].get<std::string>();
    }
    if (e.contains("dependencies")) {
      if (!e["dependencies"].is_array()) return nullptr;
      for (auto& d : e["dependencies"]) {
        if (!d.is_string()) return nullptr;
        entry.dependencies.push_back(d.get<std::string>());
      }
    }
    manifest->bundles_[name] = std::move(entry);
  }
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
