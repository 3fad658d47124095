#pragma once
// The manifest of a content build: every bundle file with its hash, its direct
// dependencies and its variant. Stored as the asset "AssetBundleManifest" (kind
// "manifest") of the bundle "StreamingAssets", as JSON:
//   {"bundles": {"hero.abpak": {"hash": "<md5>", "dependencies": ["common.abpak"]},
//                "ui/atlas.hd": {"hash": "...", "dependencies": [], "variant": "hd"}}}
// The packer writes it; the engine's AssetBundleManifest reads it.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::content {

inline constexpr const char* kManifestBundle = "StreamingAssets";
inline constexpr const char* kManifestAsset = "AssetBundleManifest";
inline constexpr const char* kManifestKind = "manifest";

struct ManifestEntry {
  std::string hash;
  std::vector<std::string> dependencies;
  std::string variant;  // empty: an ordinary bundle (not written)
};

// Bundle file -> its entry, in name order.
using ManifestBundles = std::map<std::string, ManifestEntry>;

std::string WriteManifest(const ManifestBundles& bundles);

// nullopt when the text is not a manifest of the form above (entries of the wrong
// form make the whole manifest invalid: a half-read manifest would load wrong bundles).
// Every member of an entry is optional.
std::optional<ManifestBundles> ReadManifest(std::string_view json);

}  // namespace engine::content
