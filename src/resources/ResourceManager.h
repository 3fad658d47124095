#pragma once
// The asset bundle manager: loads the manifest, then bundles with their dependencies on
// request, counts references per loaded bundle, drives the load operations once per
// frame, hands loaded assets to callbacks, loads scenes with a progress report to the
// scripts, caches tiles, and unloads bundles by count or all at once.
//
// Choices where the behaviour is open: a bundle whose dependency failed gives that
// dependency's error to the operations waiting for it (they end with the error
// logged); an operation that knows its error leaves the operation list;
// UnloadAllUnuseAssetBundle stops when a pass removes nothing; a second GetTile load of
// the same tile replaces the cached tile.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/MonoSingleton.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AssetBundleRequest.h"
#include "engine/assets/Assets.h"
#include "engine/assets/SceneLoad.h"
#include "engine/frame/FrameTask.h"

namespace GameHost {

class ResourceManager;

class LoadedAssetBundle : public engine::Object {
 public:
  explicit LoadedAssetBundle(std::shared_ptr<engine::AssetBundle> bundle) : m_AssetBundle(std::move(bundle)) {}
  const char* TypeName() const override { return "LoadedAssetBundle"; }
  std::shared_ptr<engine::AssetBundle> m_AssetBundle;
  int32_t m_ReferencedCount = 1;
};

class AssetBundleOperation {
 public:
  virtual ~AssetBundleOperation() = default;
  // True while the operation still needs per-frame updates.
  virtual bool Update() = 0;
  virtual bool IsDone() = 0;
};

class AssetBundleLoadAssetOperation : public AssetBundleOperation {
 public:
  virtual std::shared_ptr<engine::Object> GetAsset(engine::AssetType type) = 0;
};

class AssetBundleLoadAssetOperationFull : public AssetBundleLoadAssetOperation {
 public:
  AssetBundleLoadAssetOperationFull(ResourceManager& owner, std::string bundleName, std::string assetName,
                                    engine::AssetType type);
  bool Update() override;
  bool IsDone() override;
  std::shared_ptr<engine::Object> GetAsset(engine::AssetType type) override;
  const std::string& error() const { return m_DownloadingError; }

 protected:
  ResourceManager& owner_;
  std::string m_AssetBundleName;
  std::string m_AssetName;
  std::string m_DownloadingError;
  engine::AssetType m_Type;
  std::shared_ptr<engine::AssetLoadRequest> m_Request;
  uint64_t m_SeenBundleState = UINT64_MAX;
};

class AssetBundleLoadManifestOperation : public AssetBundleLoadAssetOperationFull {
 public:
  using AssetBundleLoadAssetOperationFull::AssetBundleLoadAssetOperationFull;
  bool Update() override;
};

class AssetBundleLoadLevelOperation : public AssetBundleOperation {
 public:
  AssetBundleLoadLevelOperation(ResourceManager& owner, std::string bundleName, std::string levelName, bool additive);
  bool Update() override;
  bool IsDone() override;
  const std::string& error() const { return m_DownloadingError; }

 private:
  ResourceManager& owner_;
  std::string m_AssetBundleName;
  std::string m_LevelName;
  bool m_IsAdditive;
  std::string m_DownloadingError;
  std::shared_ptr<engine::SceneLoadOperation> m_Request;
  uint64_t m_SeenBundleState = UINT64_MAX;
};

// A ready object; nothing in the host creates one.
class AssetBundleLoadAssetOperationSimulation : public AssetBundleLoadAssetOperation {
 public:
  explicit AssetBundleLoadAssetOperationSimulation(std::shared_ptr<engine::Object> object)
      : m_SimulatedObject(std::move(object)) {}
  bool Update() override { return false; }
  bool IsDone() override { return true; }
  std::shared_ptr<engine::Object> GetAsset(engine::AssetType type) override {
    return m_SimulatedObject && engine::IsAssetOfType(*m_SimulatedObject, type) ? m_SimulatedObject : nullptr;
  }

 private:
  std::shared_ptr<engine::Object> m_SimulatedObject;
};

class ResourceManager : public MonoSingleton<ResourceManager> {
 public:
  static constexpr const char* kManifestBundle = "StreamingAssets";
  static constexpr const char* kManifestAsset = "AssetBundleManifest";
  static constexpr const char* kNotInitialized =
      "Please initialize AssetBundleManifest by calling AssetBundleManager.Initialize()";

  using ObjectCallback = std::function<void(std::shared_ptr<engine::Object>)>;
  // Where scene-load progress goes (0..100); without one, to the scripts'
  // "LoadingUI.Progress" in the running Lua host, when they define it.
  using ProgressReporter = std::function<void(double)>;
  explicit ResourceManager(ProgressReporter reporter = {});

  std::vector<std::string> m_Variants;

  engine::FrameTask LoadAssetBundleManifest();
  std::shared_ptr<AssetBundleLoadManifestOperation> Initialize(const std::string& manifestBundleName);
  void SetAssetBundleManifestObject(std::shared_ptr<engine::AssetBundleManifest> manifest);
  const std::shared_ptr<engine::AssetBundleManifest>& manifest() const { return m_AssetBundleManifest; }

  void LoadAssetBundle(const std::string& name, bool isLoadingAssetBundleManifest = false);
  bool LoadAssetBundleInternal(const std::string& name, bool isLoadingAssetBundleManifest);
  void LoadDependencies(const std::string& name);
  std::string RemapVariantName(const std::string& name);
  std::shared_ptr<LoadedAssetBundle> GetLoadedAssetBundle(const std::string& name, std::string& error);
  // GetLoadedAssetBundle for an operation that waits for the bundle: looks again only
  // when loaded bundles, errors or dependencies changed since the state in `seen`.
  std::shared_ptr<LoadedAssetBundle> PollLoadedAssetBundle(const std::string& name, std::string& error,
                                                           uint64_t& seen);

  void UnloadAssetBundle(const std::string& name, bool bUnload);
  void UnloadAssetBundleInternal(const std::string& name, bool bUnloadForce);
  void UnloadDependencies(const std::string& name, bool bUnload);
  void UnloadAllUnuseAssetBundle();

  std::shared_ptr<AssetBundleLoadAssetOperation> LoadAssetAsync(const std::string& bundleName,
                                                                const std::string& assetName, engine::AssetType type);
  std::shared_ptr<AssetBundleOperation> LoadLevelAsync(const std::string& bundleName, const std::string& levelName,
                                                       bool isAdditive);

  // Passes an instance of the asset (a new scene object for an object template).
  void LoadRes(const std::string& abname, const std::string& assetname, ObjectCallback instanceCallback);
  // Passes the asset itself.
  void LoadResAsset(const std::string& abname, const std::string& assetname, ObjectCallback callback);
  void LoadSceneAsync(const std::string& abname, const std::string& sceneName, bool bAdditive,
                      std::function<void()> done);
  void ShowProgressValue(std::shared_ptr<engine::SceneLoadOperation> op);
  std::shared_ptr<engine::Tile> GetTile(const std::string& tileName);

  // Observation for tests and tools.
  size_t InProgressOperationCount() const { return m_InProgressOperations.size(); }
  size_t DownloadingCount() const { return m_DownloadingWWWs.size(); }
  int RequestsSent() const { return requestsSent_; }
  std::vector<std::string> LoadedBundleNames() const;
  int32_t ReferenceCount(const std::string& name) const;
  bool HasRecordedDependencies(const std::string& name) const { return m_Dependencies.count(name) > 0; }

  void Update() override;

 private:
  friend class AssetBundleLoadManifestOperation;
  engine::FrameTask OnLoadRes(std::string abname, std::string assetname, ObjectCallback callback, bool instantiate);
  engine::FrameTask OnLoadSceneAsync(std::string abname, std::string sceneName, bool bAdditive,
                                     std::function<void()> done);
  engine::FrameTask OnShowProgressValue(std::shared_ptr<engine::SceneLoadOperation> op);

  std::shared_ptr<engine::AssetBundleManifest> m_AssetBundleManifest;
  std::map<std::string, std::shared_ptr<LoadedAssetBundle>> m_LoadedAssetBundles;
  std::map<std::string, std::shared_ptr<engine::AssetBundleCreateRequest>> m_DownloadingWWWs;
  std::map<std::string, std::string> m_DownloadingErrors;
  std::list<std::shared_ptr<AssetBundleOperation>> m_InProgressOperations;
  std::map<std::string, std::vector<std::string>> m_Dependencies;
  std::map<std::string, std::shared_ptr<engine::Tile>> m_Tiles;
  std::vector<std::string> keysToRemove;
  uint64_t bundleState_ = 0;  // bumped by every change of the three maps above that GetLoadedAssetBundle reads
  struct LastPoll {
    uint64_t state = UINT64_MAX;
    std::string name, error;
    std::shared_ptr<LoadedAssetBundle> record;
  } lastPoll_;  // PollLoadedAssetBundle's last answer within one Update pass
  int requestsSent_ = 0;
  ProgressReporter reportProgress_;
};

}  // namespace GameHost
