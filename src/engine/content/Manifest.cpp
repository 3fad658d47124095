/*
 * Turns the table of bundles into JSON text and back. Reading is all or nothing: a known member of
 * the wrong type gives nullopt, while an absent one leaves the entry's default and an unknown one
 * is ignored.
 */
#include "engine/content/Manifest.h"

#include <nlohmann/json.hpp>

namespace engine::content {

std::string WriteManifest(const ManifestBundles& bundles) {
  // Starts as an object, so that an empty table is written as {} and not as null, which
  // ReadManifest would refuse.
  nlohmann::json doc = nlohmann::json::object();
  for (auto& [file, entry] : bundles) {
    nlohmann::json e = {{"hash", entry.hash}, {"dependencies", entry.dependencies}};
    if (!entry.variant.empty()) e["variant"] = entry.variant;
    doc[file] = std::move(e);
  }
  return nlohmann::json{{"bundles", doc}}.dump(1);
}

std::optional<ManifestBundles> ReadManifest(std::string_view text) {
  // The last argument turns parse exceptions off: malformed text comes back as a discarded value.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("bundles") || !doc["bundles"].is_object())
    return std::nullopt;
  ManifestBundles bundles;
  for (auto& [name, e] : doc["bundles"].items()) {
    if (!e.is_object()) return std::nullopt;
    ManifestEntry entry;
    if (e.contains("hash")) {
      if (!e["hash"].is_string()) return std::nullopt;
      entry.hash = e["hash"].get<std::string>();
    }
    if (e.contains("variant")) {
      if (!e["variant"].is_string()) return std::nullopt;
      entry.variant = e["variant"].get<std::string>();
    }
    if (e.contains("dependencies")) {
      if (!e["dependencies"].is_array()) return std::nullopt;
      for (auto& d : e["dependencies"]) {
        if (!d.is_string()) return std::nullopt;
        entry.dependencies.push_back(d.get<std::string>());
      }
    }
    bundles[name] = std::move(entry);
  }
  return bundles;
}

}  // namespace engine::content
