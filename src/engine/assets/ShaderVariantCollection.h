#pragma once
// A shader variant collection: shaders with the keyword sets of the variants a game
// uses, so that they can be compiled before first use. Stored in a bundle as an asset of
// kind "shadervariants" holding JSON:
//   {"shaders": [{"shader": "Standard", "variants": [["FOG_LINEAR"], ["_EMISSION", "FOG_LINEAR"]]}]}
// The headless engine compiles no shader programs; it keeps the set of variants that
// have been compiled (warmed up), so callers can tell which ones a warm-up covered.
// Game thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/Object.h"

namespace engine {

class AssetBundle;

class ShaderVariantCollection : public Object {
 public:
  static constexpr const char* kKind = "shadervariants";

  struct ShaderVariants {
    std::string shader;
    std::vector<std::vector<std::string>> variants;  // keyword sets
  };

  explicit ShaderVariantCollection(std::string name) : Object(std::move(name)) {}
  const char* TypeName() const override { return "ShaderVariantCollection"; }

  // Parses the JSON form; throws std::invalid_argument with the reason when malformed.
  static std::shared_ptr<ShaderVariantCollection> Parse(std::string name, const std::string& json);
  // The collection asset `name` of the bundle; nullptr when there is no such asset of
  // this kind (a malformed one is logged).
  static std::shared_ptr<ShaderVariantCollection> Load(AssetBundle& bundle, const std::string& name);

  const std::vector<ShaderVariants>& shaders() const { return shaders_; }
  int shaderCount() const { return static_cast<int>(shaders_.size()); }
  int variantCount() const;
  bool isWarmedUp() const { return warmedUp_; }
  // Compiles every variant of the collection.
  void WarmUp();

  // Whether the variant of `shader` with these keywords (in any order) has been compiled.
  static bool IsVariantCompiled(const std::string& shader, std::vector<std::string> keywords);

 private:
  std::vector<ShaderVariants> shaders_;
  bool warmedUp_ = false;
};

}  // namespace engine
