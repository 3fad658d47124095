#include "resources/ResourceManagerBinding.h"

#include <cmath>

#include "binding/Binding.h"
#include "engine/frame/EventMessenger.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/ObjectTemplate.h"
#include "resources/ResourceManager.h"

namespace GameHost {

namespace {

void BindAssetClasses(lua_State* L) {
  binding::Class<engine::AssetBundle>(L, "EngineApi.AssetBundle")
      .Property("name", [](engine::AssetBundle& b) { return b.GetName(); })
      .Method("GetAllAssetNames", [](engine::AssetBundle& b) { return b.GetAllAssetNames(); })
      .Method("Contains", [](engine::AssetBundle& b, const std::string& name) { return b.Contains(name); });
  binding::Class<engine::AssetBundleManifest>(L, "EngineApi.AssetBundleManifest")
      .Method("GetAllAssetBundles", [](engine::AssetBundleManifest& m) { return m.GetAllAssetBundles(); })
      .Method("GetAllDependencies",
              [](engine::AssetBundleManifest& m, const std::string& name) { return m.GetAllDependencies(name); })
      .Method("GetAssetBundleHash",
              [](engine::AssetBundleManifest& m, const std::string& name) { return m.GetAssetBundleHash(name); });
  binding::Class<engine::TextAsset>(L, "EngineApi.TextAsset")
      .Property("name", [](engine::TextAsset& t) { return t.GetName(); })
      .Property("text", [](engine::TextAsset& t) { return t.text(); })
      .Property("kind", [](engine::TextAsset& t) { return t.kind(); });
  binding::Class<engine::Tile>(L, "EngineApi.Tilemaps.Tile").Property("name", [](engine::Tile& t) { return t.GetName(); });
  binding::Class<engine::ObjectTemplate>(L, "EngineApi.ObjectTemplate")
      .Property("name", [](engine::ObjectTemplate& t) { return t.GetName(); });
  binding::Class<engine::Camera, engine::Component>(L, "EngineApi.Camera")
      .StaticProperty("main", [] { return engine::Camera::main(); })
      .Property("cullingMask", [](engine::Camera& c) { return c.cullingMask; },
                [](engine::Camera& c, int mask) { c.cullingMask = mask; });
  binding::Class<engine::EventMessenger>(L, "EngineApi.Events.EventMessenger")
      .StaticFunction("AddListener",
                      [](const std::string& event, std::function<void()> listener) {
                        return static_cast<double>(engine::EventMessenger::AddListener(event, std::move(listener)));
                      })
      .StaticFunction("RemoveListener",
                      [](double id) {
                        // Ids are the whole numbers AddListener gave; any other number
                        // (negative, fractional, NaN, huge) names no listener.
                        if (!(id >= 1 && id <= 9007199254740992.0) || id != std::floor(id)) return;
                        engine::EventMessenger::RemoveListener(static_cast<engine::EventMessenger::ListenerId>(id));
                      })
      .StaticFunction("Broadcast", [](const std::string& event) { return engine::EventMessenger::Broadcast(event); });
  binding::Class<engine::SceneLoadOperation>(L, "EngineApi.SceneManagement.SceneLoadOperation")
      .Property("isDone", [](engine::SceneLoadOperation& op) { return op.isDone(); })
      .Property("progress", [](engine::SceneLoadOperation& op) { return op.progress(); })
      .Property("allowSceneActivation", [](engine::SceneLoadOperation& op) { return op.allowSceneActivation; },
                [](engine::SceneLoadOperation& op, bool allow) { op.allowSceneActivation = allow; })
      .StaticFunction("LoadSceneAsync", [](const std::string& name, std::optional<bool> additive) {
        return engine::SceneLoadOperation::Start(
            name, additive.value_or(false) ? engine::LoadSceneMode::Additive : engine::LoadSceneMode::Single);
      });
  binding::Class<LoadedAssetBundle>(L, "GameHost.LoadedAssetBundle")
      .Property("m_AssetBundle", [](LoadedAssetBundle& b) { return b.m_AssetBundle; })
      .Property("m_ReferencedCount", [](LoadedAssetBundle& b) { return b.m_ReferencedCount; });
}

}  // namespace

void BindResourceManager(lua_State* L) {
  BindAssetClasses(L);

  using RM = ResourceManager;
  binding::Class<RM, MonoSingleton<RM>>(L, "GameHost.ResourceManager")
      .Property("Variants", [](RM& m) { return m.m_Variants; },
                [](RM& m, std::vector<std::string> variants) { m.m_Variants = std::move(variants); })
      .Property("AssetBundleManifestObject",
                [](RM&) -> std::shared_ptr<engine::AssetBundleManifest> {
                  throw std::runtime_error("GameHost.ResourceManager.AssetBundleManifestObject is write-only");
                },
                [](RM& m, std::shared_ptr<engine::AssetBundleManifest> manifest) {
                  m.SetAssetBundleManifestObject(std::move(manifest));
                })
      .Method("LoadAssetBundleManifest", [](RM& m) { m.StartTask(m.LoadAssetBundleManifest()); })
      .Method("GetLoadedAssetBundle",
              [](RM& m, const std::string& name, std::optional<std::string>) {
                std::string error;
                auto record = m.GetLoadedAssetBundle(name, error);
                return std::make_tuple(record, error);
              })
      .Method("UnloadAssetBundle", [](RM& m, const std::string& name, bool bUnload) { m.UnloadAssetBundle(name, bUnload); })
      .Method("GetTile", [](RM& m, const std::string& tileName) { return m.GetTile(tileName); })
      .Method("LoadRes",
              [](RM& m, const std::string& abname, const std::string& assetname, binding::LuaCallback func) {
                // A scene object belongs to the scene graph; any other copy (a text
                // asset, a tile) has no owner but the script.
                m.LoadRes(abname, assetname, [func](std::shared_ptr<engine::Object> instance) mutable {
                  if (std::dynamic_pointer_cast<engine::GameObject>(instance)) func.Invoke(instance);
                  else func.Invoke(binding::ScriptOwned<engine::Object>{std::move(instance)});
                });
              })
      .Method("LoadSceneAsync",
              [](RM& m, const std::string& abname, const std::string& sceneName, bool bAdditive,
                 binding::LuaCallback func) { m.LoadSceneAsync(abname, sceneName, bAdditive, [func]() mutable { func.Invoke(); }); })
      .Method("ShowProgressValue",
              [](RM& m, std::shared_ptr<engine::SceneLoadOperation> op) { m.ShowProgressValue(std::move(op)); })
      .Method("UnloadAllUnuseAssetBundle", [](RM& m) { m.UnloadAllUnuseAssetBundle(); })
      // Observation for scripts and tests.
      .Method("GetReferenceCount", [](RM& m, const std::string& name) { return m.ReferenceCount(name); })
      .Method("GetLoadedBundleNames", [](RM& m) { return m.LoadedBundleNames(); })
      .Method("GetDownloadingCount", [](RM& m) { return static_cast<int>(m.DownloadingCount()); })
      .Method("GetRequestsSent", [](RM& m) { return m.RequestsSent(); })
      .Method("GetInProgressOperationCount", [](RM& m) { return static_cast<int>(m.InProgressOperationCount()); })
      .Method("HasRecordedDependencies", [](RM& m, const std::string& name) { return m.HasRecordedDependencies(name); });
}

}  // namespace GameHost
