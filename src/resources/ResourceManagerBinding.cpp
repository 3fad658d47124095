/*
 * Lets Lua scripts drive the resource manager through thin lambdas, which hold no state of their
 * own and work on the manager passed to them. Calls that finish later either start a task on the
 * manager, as the manifest load does, or take a Lua callback to invoke on completion, as asset and
 * scene loads do. The bundle record is registered first, then the manager whose lookup returns
 * such records.
 */
#include "resources/ResourceManagerBinding.h"

#include "binding/Binding.h"
#include "engine/scene/GameObject.h"
#include "resources/ResourceManager.h"

namespace GameHost {

namespace {

void BindLoadedAssetBundle(lua_State* L) {
  // Both properties have a getter and no setter, so this class gives scripts a view of the
  // reference count but no means to set it.
  binding::Class<LoadedAssetBundle>(L, "GameHost.LoadedAssetBundle")
      .Property("m_AssetBundle", [](LoadedAssetBundle& b) { return b.m_AssetBundle; })
      .Property("m_ReferencedCount", [](LoadedAssetBundle& b) { return b.m_ReferencedCount; });
}

}  // namespace

void BindResourceManager(lua_State* L) {
  BindLoadedAssetBundle(L);

  using RM = ResourceManager;
  // The Variants getter returns a copy, because a lambda's deduced return type is by value. A
  // script that wants to add one variant must therefore assign the whole list back.
  binding::Class<RM, MonoSingleton<RM>>(L, "GameHost.ResourceManager")
      .Property("Variants", [](RM& m) { return m.m_Variants; },
                [](RM& m, std::vector<std::string> variants) { m.m_Variants = std::move(variants); })
      .Property("AssetBundleManifestObject",
                [](RM&) -> std::shared_ptr<engine::AssetBundleManifest> {
                  // The return type is spelled out on the lambda because a body that only throws
                  // would otherwise deduce void, and the property needs a getter of the same type
                  // as its setter's argument.
                  throw std::runtime_error("GameHost.ResourceManager.AssetBundleManifestObject is write-only");
                },
                [](RM& m, std::shared_ptr<engine::AssetBundleManifest> manifest) {
                  m.SetAssetBundleManifestObject(std::move(manifest));
                })
      .Method("LoadAssetBundleManifest", [](RM& m) { m.StartTask(m.LoadAssetBundleManifest()); })
      .Method("GetLoadedAssetBundle",
              [](RM& m, const std::string& name, std::optional<std::string>) {
                // Whatever the script passes as the second argument is ignored; the parameter has
                // no name. The manager writes its message into this local string, which goes back
                // beside the record as the second element of the tuple.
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
                  // The cast yields null for an empty pointer too, so a null instance takes the
                  // else branch and reaches the script inside the ScriptOwned wrapper. The move
                  // happens only in that branch, so the pointer is still intact for the first one.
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
