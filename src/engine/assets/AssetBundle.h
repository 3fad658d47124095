#pragma once
// Asset bundles of the headless engine: zip archives with one entry per asset and an
// optional index entry "__index.json" of the form {"assets": {"name": "kind"}} naming
// each asset's kind ("text", "bytes", "scene", "prefab", "texture", ...). Entries the
// index does not name, and every entry of a zip without index, are of kind "text".
// Reads are bounded: an entry declaring more than the setting "assetBundleMaxEntryBytes"
// (default 256 MiB; the index: "assetBundleMaxIndexBytes", 16 MiB) is refused before it is
// inflated, and so is one whose declared size its compressed size cannot hold (a stored
// entry of another size, a deflated one beyond deflate's largest ratio).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/Object.h"

typedef struct zip zip_t;

namespace engine {

class AssetBundle : public Object {
 public:
  static constexpr const char* kIndexEntry = "__index.json";
  static constexpr const char* kDefaultKind = "text";

  // Opens the bundle file; nullptr when it does not exist or is not a zip archive.
  // A path that is already loaded gives the loaded bundle again.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path);
  static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
  // Unloads every loaded bundle (engine reset).
  static void UnloadAllAssetBundles(bool unloadAllObjects);

  ~AssetBundle() override;
  const char* TypeName() const override { return "AssetBundle"; }
  const std::string& path() const { return path_; }

  // Asset names in archive order (the index entry and folders excluded).
  std::vector<std::string> GetAllAssetNames() const;
  // Names match exactly, or else ignoring ASCII case.
  bool Contains(const std::string& name) const;
  // The asset's kind; empty when there is no such asset.
  std::string GetKind(const std::string& name) const;
  // The asset's bytes; nullopt when absent, unloaded, too large or unreadable (logged).
  std::optional<std::string> LoadBytes(const std::string& name);
  // The asset made from its bytes by kind (see Assets.h); nullptr when absent or when
  // its bytes do not read as its kind (logged). Safe on any thread.
  std::shared_ptr<Object> LoadAsset(const std::string& name);
  // Closes the archive; the bundle then reads as destroyed. With
  // unloadAllLoadedObjects, the assets loaded from it are destroyed too.
  void Unload(bool unloadAllLoadedObjects);

 private:
  struct Entry {
    uint64_t index;
    uint64_t size;            // as declared by the archive
    uint64_t compressedSize;  // as declared, or kUnknownSize
    uint16_t method;          // ZIP_CM_*
    std::string kind;
  };
  static constexpr uint64_t kUnknownSize = UINT64_MAX;
  AssetBundle(std::string path, zip_t* zip);
  const Entry* FindEntry(const std::string& name, std::string* actualName = nullptr) const;
  std::optional<std::string> ReadEntry(const Entry& entry, const std::string& name, uint64_t limit);
  void ReadIndex();

  std::string path_;
  zip_t* zip_;
  mutable std::mutex mutex_;
  std::vector<std::string> order_;
  std::map<std::string, Entry> entries_;
  std::map<std::string, std::string> lowerNames_;  // lower-cased name -> name
  std::vector<std::weak_ptr<Object>> loadedAssets_;
};

// Writes bundle archives in the format above (content packer, tests).
class AssetBundleBuilder {
 public:
  void Add(std::string name, std::string bytes, std::string kind = AssetBundle::kDefaultKind);
  // An asset whose bytes stream from a file while the archive is written, so no more
  // than a buffer of them is in memory. The file must be a regular one of at most
  // `limit` bytes when it is read (engine/base/RegularFile.h), or Write fails.
  void AddFile(std::string name, std::string file, std::string kind, uint64_t limit);
  // Writes the archive, replacing `path`; throws std::runtime_error on failure.
  void Write(const std::string& path) const;

 private:
  struct Asset {
    std::string name, bytes, kind;
    std::string file;  // when set, the bytes come from this file
    uint64_t limit = 0;
  };
  std::vector<Asset> assets_;
};

}  // namespace engine
