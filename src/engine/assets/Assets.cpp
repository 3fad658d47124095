/*
 * Turns the bytes of a bundle entry into an object according to its kind, and tests objects
 * against the type a load asks for. A mutex-guarded registry of readers is asked first; kinds
 * without a reader go to the built-in parsers, and whatever is left becomes a TextAsset. A load
 * that runs before its reader is registered therefore takes the built-in path.
 */
#include "engine/assets/Assets.h"

#include <map>
#include <mutex>

#include "engine/assets/AssetBundleManifest.h"
#include "engine/scene/AnimatorController.h"
#include "engine/scene/ObjectTemplate.h"

namespace engine {

namespace {

// Registered at start; loads on the loader threads read it.
struct Readers {
  std::mutex mutex;
  std::map<std::string, AssetReader> byKind;
};

Readers& TheReaders() {
  static Readers readers;
  return readers;
}

AssetReader ReaderOf(const std::string& kind) {
  Readers& r = TheReaders();
  std::lock_guard lock(r.mutex);
  auto it = r.byKind.find(kind);
  // The reader is copied out under the lock and called after its release, so slow reads do not
  // block each other and replacing a reader cannot destroy one in use.
  return it == r.byKind.end() ? nullptr : it->second;
}

}  // namespace

void RegisterAssetReader(const std::string& kind, AssetReader reader) {
  Readers& r = TheReaders();
  std::lock_guard lock(r.mutex);
  r.byKind[kind] = std::move(reader);
}

bool IsAssetOfType(const Object& asset, AssetType type) {
  switch (type) {
    case AssetType::Any: return true;
    case AssetType::TextAsset: return dynamic_cast<const TextAsset*>(&asset) != nullptr;
    case AssetType::ObjectTemplate: return dynamic_cast<const ObjectTemplate*>(&asset) != nullptr;
    case AssetType::AssetBundleManifest: return dynamic_cast<const AssetBundleManifest*>(&asset) != nullptr;
    case AssetType::Tile: return dynamic_cast<const Tile*>(&asset) != nullptr;
  }
  return false;
}

std::shared_ptr<Object> MakeAsset(const std::string& name, const std::string& kind, std::string bytes,
                                  std::string* error, const TextureLookup& textures) {
  if (AssetReader read = ReaderOf(kind)) return read(name, std::move(bytes), textures, error);
  if (kind == ObjectTemplate::kKind) {
    auto t = ObjectTemplate::Parse(bytes, error);
    if (t) t->SetName(name);
    return t;
  }
  if (kind == AssetBundleManifest::kKind) {
    // Parse names the manifest itself, so `name` is not applied here as it is for the other kinds.
    auto m = AssetBundleManifest::Parse(bytes);
    if (!m && error) *error = "not a valid manifest";
    return m;
  }
  if (kind == AnimatorController::kKind) {
    auto c = AnimatorController::TryParse(bytes, error);
    if (c) c->SetName(name);
    return c;
  }
  if (kind == Tile::kKind) return std::make_shared<Tile>(name, std::move(bytes));
  return std::make_shared<TextAsset>(name, kind, std::move(bytes));
}

}  // namespace engine
