/*
 * Turns requests for assets and scenes into bundle downloads and delivers the results over later
 * frames. A request starts the downloads and queues an operation; Update then moves finished
 * downloads into the loaded or error map and updates the operations, which start their engine
 * request once the bundle and its dependencies are in. Frame tasks wait on IsDone and then run the
 * callbacks. A manifest must be set before an ordinary bundle can be requested. Waiting operations
 * look again only when bundleState_ moves, so a change to the loaded, error or dependency maps has
 * to bump it.
 */
#include "resources/ResourceManager.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "binding/Binding.h"
#include "core/AppConst.h"
#include "core/ScriptHost.h"
#include "engine/assets/ContentPath.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/frame/EventMessenger.h"
#include "engine/frame/Time.h"
#include "engine/http/BundleDownload.h"
#include "engine/platform/Application.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Layers.h"
#include "engine/scene/ObjectTemplate.h"
#include "util/Util.h"

namespace GameHost {

namespace {

void ReportToScripts(double value) {
  lua_State* L = ScriptHost::RunningState();
  if (!L) return;
  if (auto f = binding::GetFunction(L, "LoadingUI.Progress", false)) f.PCall(value);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Keeps empty parts: "a.b" gives {"a", "b"} and "" gives {""}. There is at least one part, which
// lets RemapVariantName read index 0 unchecked.
std::vector<std::string> SplitDot(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// A copy of a loaded asset for the caller to own: a new scene object for an object
// template, a new data object otherwise.
std::shared_ptr<engine::Object> Instantiate(const std::shared_ptr<engine::Object>& asset) {
  if (auto t = std::dynamic_pointer_cast<engine::ObjectTemplate>(asset)) return t->Instantiate();
  if (auto text = std::dynamic_pointer_cast<engine::TextAsset>(asset))
    return std::make_shared<engine::TextAsset>(text->GetName(), text->kind(), text->bytes());
  if (auto tile = std::dynamic_pointer_cast<engine::Tile>(asset))
    return std::make_shared<engine::Tile>(tile->GetName(), tile->data());
  return asset;
}

// Waits inside a frame task until the operation is done, checked by the scheduler once
// per frame without resuming the task. The awaiter is a named object: g++ 12 destroys a
// temporary awaiter holding a capturing lambda twice.
template <class Op>
engine::FrameTask UntilDone(std::shared_ptr<Op> op) {
  if (op->IsDone()) co_return;
  engine::WaitUntil untilDone{[op] { return op->IsDone(); }};
  co_await untilDone;
}

}  // namespace

// --- operations -----------------------------------------------------------------------

AssetBundleLoadAssetOperationFull::AssetBundleLoadAssetOperationFull(ResourceManager& owner, std::string bundleName,
                                                                     std::string assetName, engine::AssetType type)
    : owner_(owner), m_AssetBundleName(std::move(bundleName)), m_AssetName(std::move(assetName)), m_Type(type) {}

// Returns false, and so leaves the operation list, as soon as the engine request exists; from then
// on IsDone asks that request directly. While the bundle is on its way the operation stays listed.
bool AssetBundleLoadAssetOperationFull::Update() {
  if (m_Request) return false;
  auto bundle = owner_.PollLoadedAssetBundle(m_AssetBundleName, m_DownloadingError, m_SeenBundleState);
  if (bundle) {
    m_Request = engine::AssetLoadRequest::Start(bundle->m_AssetBundle, m_AssetName, m_Type);
    return false;
  }
  return m_DownloadingError.empty();  // an operation that knows its error needs no more updates
}

bool AssetBundleLoadAssetOperationFull::IsDone() {
  if (m_Request) return m_Request->isDone();
  // A failed bundle counts as done, so waiting tasks resume and GetAsset gives them null. The
  // error is logged here, when the waiter asks, not in Update.
  if (!m_DownloadingError.empty()) {
    engine::Log::Error(m_DownloadingError);
    return true;
  }
  return false;
}

std::shared_ptr<engine::Object> AssetBundleLoadAssetOperationFull::GetAsset(engine::AssetType type) {
  if (!m_Request || !m_Request->isDone()) return nullptr;
  auto asset = m_Request->asset();
  return asset && engine::IsAssetOfType(*asset, type) ? asset : nullptr;
}

bool AssetBundleLoadManifestOperation::Update() {
  // The base result is ignored: it turns false once the request starts, but this operation must
  // stay listed until the request finishes, because the manifest is handed to the manager here. An
  // asset of another type sets a null manifest.
  AssetBundleLoadAssetOperationFull::Update();
  if (m_Request && m_Request->isDone()) {
    owner_.SetAssetBundleManifestObject(
        std::dynamic_pointer_cast<engine::AssetBundleManifest>(GetAsset(engine::AssetType::AssetBundleManifest)));
    return false;
  }
  return m_DownloadingError.empty();
}

AssetBundleLoadLevelOperation::AssetBundleLoadLevelOperation(ResourceManager& owner, std::string bundleName,
                                                             std::string levelName, bool additive)
    : owner_(owner), m_AssetBundleName(std::move(bundleName)), m_LevelName(std::move(levelName)), m_IsAdditive(additive) {}

bool AssetBundleLoadLevelOperation::Update() {
  if (m_Request) return false;
  auto bundle = owner_.PollLoadedAssetBundle(m_AssetBundleName, m_DownloadingError, m_SeenBundleState);
  if (!bundle) return m_DownloadingError.empty();
  if (m_IsAdditive) {
    m_Request = engine::SceneLoadOperation::Start(m_LevelName, engine::LoadSceneMode::Additive);
  } else {
    m_Request = engine::SceneLoadOperation::Start(m_LevelName, engine::LoadSceneMode::Single);
    owner_.ShowProgressValue(m_Request);
  }
  return false;
}

bool AssetBundleLoadLevelOperation::IsDone() {
  if (m_Request) return m_Request->isDone();
  if (!m_DownloadingError.empty()) {
    engine::Log::Error(m_DownloadingError);
    return true;
  }
  return false;
}

// --- manager --------------------------------------------------------------------------

ResourceManager::ResourceManager(ProgressReporter reporter)
    : reportProgress_(reporter ? std::move(reporter) : ProgressReporter(&ReportToScripts)) {}

void ResourceManager::SetAssetBundleManifestObject(std::shared_ptr<engine::AssetBundleManifest> manifest) {
  m_AssetBundleManifest = std::move(manifest);
}

engine::FrameTask ResourceManager::LoadAssetBundleManifest() {
  auto op = Initialize(kManifestBundle);
  co_await UntilDone(op);
}

std::shared_ptr<AssetBundleLoadManifestOperation> ResourceManager::Initialize(const std::string& manifestBundleName) {
  // True skips the manifest check and the dependency step, since this bundle has to load before
  // there is a manifest to ask.
  LoadAssetBundle(manifestBundleName, true);
  auto op = std::make_shared<AssetBundleLoadManifestOperation>(*this, manifestBundleName, kManifestAsset,
                                                               engine::AssetType::AssetBundleManifest);
  m_InProgressOperations.push_back(op);
  return op;
}

void ResourceManager::LoadAssetBundle(const std::string& name, bool isLoadingAssetBundleManifest) {
  if (!isLoadingAssetBundleManifest && !m_AssetBundleManifest) {
    engine::Log::Error(kNotInitialized);
    return;
  }
  // Dependencies are requested only when this call sent the bundle's own request; a bundle already
  // loaded or on its way skips the step.
  bool known = LoadAssetBundleInternal(name, isLoadingAssetBundleManifest);
  if (!known && !isLoadingAssetBundleManifest) LoadDependencies(name);
}

// Returns true when the bundle is loaded or already downloading, false when this call sent a
// request. A loaded bundle gains a reference; a new record starts at 1 when Update creates it.
bool ResourceManager::LoadAssetBundleInternal(const std::string& name, bool isLoadingAssetBundleManifest) {
  if (auto it = m_LoadedAssetBundles.find(name); it != m_LoadedAssetBundles.end()) {
    ++it->second->m_ReferencedCount;
    return true;
  }
  if (m_DownloadingWWWs.count(name)) return true;
  std::string address = engine::ContentPath::BundleAddress(AppConst::AppName, name);
  std::shared_ptr<engine::AssetBundleCreateRequest> request;
  if (engine::Application::isMobilePlatform() && name != kManifestBundle && !isLoadingAssetBundleManifest &&
      m_AssetBundleManifest)
    request = engine::AssetBundleCreateRequest::FromAddress(address, m_AssetBundleManifest->GetAssetBundleHash(name),
                                                            &engine::http::DownloadBundle);
  else
    request = engine::AssetBundleCreateRequest::FromAddress(address, {}, &engine::http::DownloadBundle);
  m_DownloadingWWWs[name] = request;
  ++requestsSent_;
  return false;
}

void ResourceManager::LoadDependencies(const std::string& name) {
  if (!m_AssetBundleManifest) {
    Util::LogError(kNotInitialized);
    return;
  }
  auto dependencies = m_AssetBundleManifest->GetAllDependencies(name);
  if (dependencies.empty()) return;
  // Names are remapped before they are recorded, so the waiting check and the later unload look
  // for the names the bundles are stored under. An existing record is kept, as emplace does not
  // overwrite.
  for (auto& d : dependencies) d = RemapVariantName(d);
  m_Dependencies.emplace(name, dependencies);
  ++bundleState_;
  // Goes straight to the internal load: dependencies of these dependencies are not looked up, so
  // the manifest's list must already contain them.
  for (auto& d : dependencies) LoadAssetBundleInternal(d, false);
}

// Picks, among the manifest's bundles with variants, the one with the same part before the first
// dot whose variant stands earliest in m_Variants. With m_Variants {"hd", "sd"} and bundles
// "ui.sd" and "ui.hd", a request for "ui.sd" ranks them 1 and 0 and returns "ui.hd". With no
// manifest or no bundle of that base name, the name comes back unchanged.
std::string ResourceManager::RemapVariantName(const std::string& name) {
  if (!m_AssetBundleManifest) return name;
  const auto& withVariant = m_AssetBundleManifest->GetAllAssetBundlesWithVariant();
  if (withVariant.empty()) return name;
  std::string base = SplitDot(name)[0];
  // One below the starting INT_MAX, so a bundle without an active variant still beats finding
  // nothing but loses to an active one. The strict comparison below keeps the first of equal
  // ranks.
  constexpr int kInactive = INT_MAX - 1;
  int bestFit = INT_MAX;
  int bestIndex = -1;
  for (size_t i = 0; i < withVariant.size(); ++i) {
    auto parts = SplitDot(withVariant[i]);
    if (parts[0] != base) continue;
    int rank = kInactive;
    if (parts.size() > 1)
      if (auto at = std::find(m_Variants.begin(), m_Variants.end(), parts[1]); at != m_Variants.end())
        rank = static_cast<int>(at - m_Variants.begin());
    if (rank < bestFit) {
      bestFit = rank;
      bestIndex = static_cast<int>(i);
    }
  }
  if (bestFit == kInactive)
    engine::Log::Warning("Ambigious asset bundle variant chosen because there was no matching active variant: " +
                         withVariant[static_cast<size_t>(bestIndex)]);
  return bestIndex >= 0 ? withVariant[static_cast<size_t>(bestIndex)] : name;
}

// Null has two meanings: with error set, the bundle or a dependency failed; with error untouched,
// something is still on its way or was not requested. Pass an empty error string, because success
// does not clear it.
std::shared_ptr<LoadedAssetBundle> ResourceManager::GetLoadedAssetBundle(const std::string& name, std::string& error) {
  if (auto it = m_DownloadingErrors.find(name); it != m_DownloadingErrors.end()) {
    error = it->second;
    return nullptr;
  }
  auto it = m_LoadedAssetBundles.find(name);
  if (it == m_LoadedAssetBundles.end()) return nullptr;
  auto deps = m_Dependencies.find(name);
  if (deps == m_Dependencies.end()) return it->second;
  for (auto& d : deps->second) {
    // A failed dependency never arrives: its error is this bundle's error.
    if (auto failed = m_DownloadingErrors.find(d); failed != m_DownloadingErrors.end()) {
      error = failed->second;
      return nullptr;
    }
    if (!m_LoadedAssetBundles.count(d)) return nullptr;
  }
  return it->second;
}

std::shared_ptr<LoadedAssetBundle> ResourceManager::PollLoadedAssetBundle(const std::string& name, std::string& error,
                                                                          uint64_t& seen) {
  // Null without an error reads as "keep waiting", which holds because nothing changed since the
  // caller last looked. Operations start with UINT64_MAX and bundleState_ starts at 0, so their
  // first poll does look.
  if (seen == bundleState_) return nullptr;
  seen = bundleState_;
  // Operations on one bundle usually stand next to each other in the list: the one before
  // in this state has the answer already.
  if (lastPoll_.state != bundleState_ || lastPoll_.name != name) {
    lastPoll_.error.clear();
    lastPoll_.record = GetLoadedAssetBundle(name, lastPoll_.error);
    lastPoll_.name = name;
    lastPoll_.state = bundleState_;
  }
  if (!lastPoll_.error.empty()) error = lastPoll_.error;
  return lastPoll_.record;
}

void ResourceManager::Update() {
  keysToRemove.clear();
  auto removeLater = [this](const std::string& name) {
    if (std::find(keysToRemove.begin(), keysToRemove.end(), name) == keysToRemove.end()) keysToRemove.push_back(name);
  };
  for (auto& [name, request] : m_DownloadingWWWs) {
    if (!request->isDone()) continue;
    if (!request->error().empty()) {
      if (!m_DownloadingErrors.count(name))
        m_DownloadingErrors[name] =
            engine::Format("Failed downloading bundle {0} from {1}: {2}", name, request->url(), request->error());
      removeLater(name);
      continue;
    }
    // A request can finish without an error and still yield no bundle; recording an error ends the
    // operations that wait for it instead of leaving them waiting.
    auto bundle = request->assetBundle();
    if (!bundle) {
      if (!m_DownloadingErrors.count(name))
        m_DownloadingErrors[name] = engine::Format("{0} is not a valid asset bundle.", name);
    } else if (!m_LoadedAssetBundles.count(name)) {
      m_LoadedAssetBundles[name] = std::make_shared<LoadedAssetBundle>(bundle);
    }
    removeLater(name);
  }
  for (auto& name : keysToRemove) m_DownloadingWWWs.erase(name);
  // Bumped before the operations run, so bundles that arrived this frame start their asset
  // requests in the same pass.
  if (!keysToRemove.empty()) ++bundleState_;
  // Operations appended to the std::list during the pass leave the iterator valid and are reached
  // in the same pass. The copied pointer keeps an operation alive through its own Update.
  for (auto it = m_InProgressOperations.begin(); it != m_InProgressOperations.end();) {
    auto op = *it;  // an update may start more operations
    if (op->Update()) ++it;
    else it = m_InProgressOperations.erase(it);
  }
  lastPoll_ = {};  // holds no record past the pass
}

void ResourceManager::UnloadAssetBundle(const std::string& name, bool bUnload) {
  // The bundle goes first: once one of its dependencies is gone, GetLoadedAssetBundle gives null
  // for it and its own unload would do nothing.
  UnloadAssetBundleInternal(name, bUnload);
  UnloadDependencies(name, bUnload);
}

// With force the record goes whatever its count. Otherwise one reference is given back: a count of
// 2 becomes 1 and the bundle stays, a count of 1 becomes 0 and it is unloaded. A bundle that still
// lacks a dependency is left as it is.
void ResourceManager::UnloadAssetBundleInternal(const std::string& name, bool bUnloadForce) {
  std::string error;
  auto record = GetLoadedAssetBundle(name, error);
  if (!record) return;
  if (bUnloadForce) {
    record->m_ReferencedCount = 0;
    record->m_AssetBundle->Unload(true);
    m_LoadedAssetBundles.erase(name);
    ++bundleState_;
    return;
  }
  if (--record->m_ReferencedCount > 0) return;
  record->m_AssetBundle->Unload(false);
  m_LoadedAssetBundles.erase(name);
  ++bundleState_;
}

void ResourceManager::UnloadDependencies(const std::string& name, bool bUnload) {
  auto it = m_Dependencies.find(name);
  if (it == m_Dependencies.end()) return;
  auto dependencies = it->second;
  for (auto& d : dependencies) UnloadAssetBundleInternal(d, bUnload);
  m_Dependencies.erase(name);
  ++bundleState_;
}

// Repeats because map order can take a dependency before its user. With the manifest bundle, "a",
// and "b" needing "a", pass one removes "a"; "b" then looks incomplete and stays, but loses its
// dependency record. Pass two removes "b", and the one bundle left ends the loop.
void ResourceManager::UnloadAllUnuseAssetBundle() {
  while (m_LoadedAssetBundles.size() >= 2) {
    size_t before = m_LoadedAssetBundles.size();
    std::vector<std::string> names;
    for (auto& [name, record] : m_LoadedAssetBundles)
      if (name != kManifestBundle) names.push_back(name);
    for (auto& name : names) {
      UnloadAssetBundleInternal(name, true);
      UnloadDependencies(name, true);
    }
    if (m_LoadedAssetBundles.size() == before) break;  // nothing more can be removed
  }
}

std::shared_ptr<AssetBundleLoadAssetOperation> ResourceManager::LoadAssetAsync(const std::string& bundleName,
                                                                               const std::string& assetName,
                                                                               engine::AssetType type) {
  std::string name = RemapVariantName(bundleName + ".abpak");
  LoadAssetBundle(name);
  auto op = std::make_shared<AssetBundleLoadAssetOperationFull>(*this, name, assetName, type);
  m_InProgressOperations.push_back(op);
  return op;
}

std::shared_ptr<AssetBundleOperation> ResourceManager::LoadLevelAsync(const std::string& bundleName,
                                                                      const std::string& levelName, bool isAdditive) {
  std::string name = RemapVariantName(bundleName + ".abpak");
  LoadAssetBundle(name);
  auto op = std::make_shared<AssetBundleLoadLevelOperation>(*this, name, levelName, isAdditive);
  m_InProgressOperations.push_back(op);
  return op;
}

void ResourceManager::LoadRes(const std::string& abname, const std::string& assetname, ObjectCallback instanceCallback) {
  StartTask(OnLoadRes(abname, assetname, std::move(instanceCallback), true));
}

void ResourceManager::LoadResAsset(const std::string& abname, const std::string& assetname, ObjectCallback callback) {
  StartTask(OnLoadRes(abname, assetname, std::move(callback), false));
}

engine::FrameTask ResourceManager::OnLoadRes(std::string abname, std::string assetname, ObjectCallback callback,
                                             bool instantiate) {
  // Only the bundle name is lowercased; the asset name is used as given. The parameters are held
  // by value because the task outlives the call that started it. Nothing here unloads the bundle
  // afterwards, so it stays loaded after the callback.
  auto op = LoadAssetAsync(Lower(abname), assetname, engine::AssetType::Any);
  co_await UntilDone(op);
  auto asset = op->GetAsset(engine::AssetType::Any);
  if (!asset || !callback) co_return;
  callback(instantiate ? Instantiate(asset) : asset);
}

void ResourceManager::LoadSceneAsync(const std::string& abname, const std::string& sceneName, bool bAdditive,
                                     std::function<void()> done) {
  StartTask(OnLoadSceneAsync(abname, sceneName, bAdditive, std::move(done)));
}

engine::FrameTask ResourceManager::OnLoadSceneAsync(std::string abname, std::string sceneName, bool bAdditive,
                                                    std::function<void()> done) {
  std::string bundle = Lower(abname);
  auto op = LoadLevelAsync(bundle, sceneName, bAdditive);
  co_await UntilDone(op);
  Util::Log("Finish loading scene " + sceneName + " at frame " + std::to_string(engine::Time::frameCount()));
  // The complement of the mask: the main camera draws each layer except these four.
  if (auto camera = engine::Camera::main())
    camera->cullingMask = ~engine::LayerMask::GetMask({"UI", "VUI", "Hidden VUI", "Power Saving"});
  engine::EventMessenger::Broadcast("E_LoadSceneEnd");
  UnloadAssetBundle(bundle + ".abpak", false);
  if (done) done();
}

void ResourceManager::ShowProgressValue(std::shared_ptr<engine::SceneLoadOperation> op) {
  if (!op) return;
  // Held back at once, so no poll of this frame activates the scene before the task runs.
  op->allowSceneActivation = false;
  StartTask(OnShowProgressValue(std::move(op)));
}

engine::FrameTask ResourceManager::OnShowProgressValue(std::shared_ptr<engine::SceneLoadOperation> op) {
  op->allowSceneActivation = false;
  // Reports once per frame until activation is allowed. A progress of 0.5 reports 50, while 0.9
  // reports 100 instead of 90 and lets the scene activate, which ends the loop on the next frame.
  while (!op->allowSceneActivation) {
    float p = op->progress();
    double report = static_cast<double>(p) * 100;
    if (p >= 0.9f) {
      op->allowSceneActivation = true;
      report = 100;
    }
    reportProgress_(report);
    co_await engine::NextFrame{};
  }
}

// Gives the cached tile, or null after starting a load whose result a later call finds. "Grass"
// reads the asset "Grass" from the bundle "tile/tiles/grass.abpak". Until the tile arrives, each
// call starts another load.
std::shared_ptr<engine::Tile> ResourceManager::GetTile(const std::string& tileName) {
  if (auto it = m_Tiles.find(tileName); it != m_Tiles.end()) return it->second;
  // The callback may run after the manager is gone, so it locks a handle instead of capturing
  // this.
  engine::Handle<ResourceManager> self(engine::SharedFrom(this));
  LoadResAsset(Lower("tile/tiles/" + tileName), tileName, [self, tileName](std::shared_ptr<engine::Object> asset) {
    auto manager = self.Lock();
    if (!manager) return;
    if (auto tile = std::dynamic_pointer_cast<engine::Tile>(asset)) manager->m_Tiles[tileName] = tile;
  });
  auto it = m_Tiles.find(tileName);
  return it == m_Tiles.end() ? nullptr : it->second;
}

std::vector<std::string> ResourceManager::LoadedBundleNames() const {
  std::vector<std::string> names;
  for (auto& [name, record] : m_LoadedAssetBundles) names.push_back(name);
  return names;
}

// 0 also stands for a bundle that is still downloading or has failed.
int32_t ResourceManager::ReferenceCount(const std::string& name) const {
  auto it = m_LoadedAssetBundles.find(name);
  return it == m_LoadedAssetBundles.end() ? 0 : it->second->m_ReferencedCount;
}

}  // namespace GameHost
