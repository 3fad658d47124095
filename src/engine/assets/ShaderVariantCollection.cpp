/*
 * Turns JSON text into lists of shaders with keyword sets and remembers which variants have been
 * warmed up. Load() checks the asset's kind and passes its bytes to Parse(); WarmUp() then adds
 * the variants to one set that all collections share through ProcessState, which
 * IsVariantCompiled() searches. Both sides build their keys with MakeVariant(), so they must keep
 * using it to find each other's entries.
 */
#include "engine/assets/ShaderVariantCollection.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/assets/AssetBundle.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/ProcessState.h"

namespace engine {

namespace {

using Variant = std::pair<std::string, std::vector<std::string>>;

// Gives the shared set a type of its own, as ProcessState::Get is asked by type.
struct CompiledVariants {
  std::set<Variant> all;
};
std::set<Variant>& Compiled() { return ProcessState::Get<CompiledVariants>().all; }

// A variant is its shader and its set of keywords: order and repeats do not matter.
Variant MakeVariant(const std::string& shader, std::vector<std::string> keywords) {
  // Sorting comes first because std::unique drops only neighbouring repeats: {"B", "A", "B"}
  // becomes {"A", "B"}.
  std::sort(keywords.begin(), keywords.end());
  keywords.erase(std::unique(keywords.begin(), keywords.end()), keywords.end());
  return {shader, std::move(keywords)};
}

}  // namespace

void ShaderVariantCollection::WarmUp() {
  // A shader without listed variants adds nothing, and a repeated warm-up leaves the set
  // unchanged.
  for (const auto& s : shaders_)
    for (const auto& keywords : s.variants) Compiled().insert(MakeVariant(s.shader, keywords));
  warmedUp_ = true;
}

bool ShaderVariantCollection::IsVariantCompiled(const std::string& shader, std::vector<std::string> keywords) {
  return Compiled().count(MakeVariant(shader, std::move(keywords))) != 0;
}

std::shared_ptr<ShaderVariantCollection> ShaderVariantCollection::Parse(std::string name, const std::string& json) {
  // With exceptions off, broken JSON gives a discarded value, which is no object and so fails the
  // check below.
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  auto bad = [&](const char* why) {
    return std::invalid_argument("shader variant collection \"" + name + "\": " + why);
  };
  if (!doc.is_object() || !doc.contains("shaders") || !doc["shaders"].is_array()) throw bad("no \"shaders\" list");
  auto collection = std::make_shared<ShaderVariantCollection>(name);
  for (const auto& entry : doc["shaders"]) {
    if (!entry.is_object() || !entry.contains("shader") || !entry["shader"].is_string())
      throw bad("an entry without a \"shader\" name");
    // An entry may leave out "variants"; it then counts in shaderCount() but adds nothing to
    // variantCount().
    ShaderVariants sv{entry["shader"].get<std::string>(), {}};
    if (entry.contains("variants")) {
      if (!entry["variants"].is_array()) throw bad("\"variants\" is not a list");
      for (const auto& keywords : entry["variants"]) {
        if (!keywords.is_array()) throw bad("a variant is not a list of keywords");
        // Keywords are kept as listed here; an empty list is a valid variant without keywords.
        std::vector<std::string> set;
        for (const auto& k : keywords) {
          if (!k.is_string()) throw bad("a keyword is not a text");
          set.push_back(k.get<std::string>());
        }
        sv.variants.push_back(std::move(set));
      }
    }
    collection->shaders_.push_back(std::move(sv));
  }
  return collection;
}

std::shared_ptr<ShaderVariantCollection> ShaderVariantCollection::Load(AssetBundle& bundle, const std::string& name) {
  // A different kind or missing bytes give nullptr without a log line; only a parse failure is
  // logged.
  if (bundle.GetKind(name) != kKind) return nullptr;
  auto bytes = bundle.LoadBytes(name);
  if (!bytes) return nullptr;
  try {
    return Parse(name, *bytes);
  } catch (const std::exception& e) {
    Log::Error(Format("Failed to load {0} from {1}: {2}", name, bundle.path(), e.what()));
    return nullptr;
  }
}

// Counts variants as listed, so two spellings of one keyword set count twice.
int ShaderVariantCollection::variantCount() const {
  int n = 0;
  for (const auto& s : shaders_) n += static_cast<int>(s.variants.size());
  return n;
}

}  // namespace engine
