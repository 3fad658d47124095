#pragma once
// Assets loaded from bundles, by kind: object templates ("prefab"), the manifest
// ("manifest"), tiles ("tile", JSON kept as text) and everything else as a TextAsset
// holding its bytes and kind (the headless engine keeps what it cannot render as data).
// Kinds read by a higher layer (meshes, materials and shaders: engine/render) have a
// reader registered at start.
#include <functional>
#include <memory>
#include <string>

#include "engine/scene/Object.h"

namespace engine {

class TextAsset : public Object {
 public:
  TextAsset(std::string name, std::string kind, std::string bytes)
      : Object(std::move(name)), kind_(std::move(kind)), bytes_(std::move(bytes)) {}
  const char* TypeName() const override { return "TextAsset"; }
  const std::string& kind() const { return kind_; }
  const std::string& bytes() const { return bytes_; }
  const std::string& text() const { return bytes_; }

 private:
  std::string kind_, bytes_;
};

// A tile of the 2D tile map.
class Tile : public Object {
 public:
  static constexpr const char* kKind = "tile";
  Tile(std::string name, std::string data) : Object(std::move(name)), data_(std::move(data)) {}
  const char* TypeName() const override { return "Tile"; }
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

// The asset type a load asks for; Any takes every asset.
enum class AssetType { Any, TextAsset, ObjectTemplate, AssetBundleManifest, Tile };

bool IsAssetOfType(const Object& asset, AssetType type);

// The kind of image files (PNG, JPEG), kept as their bytes.
inline constexpr const char* kTextureKind = "texture";
// Another asset of the same bundle by name: only textures (what a material names), so
// that no reader can load itself round a cycle; nullptr when there is none.
using TextureLookup = std::function<std::shared_ptr<Object>(const std::string& name)>;
// Reads the bytes of one kind; nullptr (with `error`) when they are not that kind.
using AssetReader = std::function<std::shared_ptr<Object>(const std::string& name, std::string bytes,
                                                          const TextureLookup& textures, std::string* error)>;
// Adds or replaces the reader of `kind` (at start, before any load).
void RegisterAssetReader(const std::string& kind, AssetReader reader);

// The asset of that kind made from its bytes; nullptr (with `error`) when the bytes do
// not read as that kind.
std::shared_ptr<Object> MakeAsset(const std::string& name, const std::string& kind, std::string bytes,
                                  std::string* error, const TextureLookup& textures = nullptr);

}  // namespace engine
