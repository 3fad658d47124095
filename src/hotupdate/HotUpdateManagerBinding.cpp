/*
 * Registers HotUpdateManager with a Lua state, with MonoSingleton as its base, so that scripts can
 * call five of its methods and use updateFinished through a getter and setter pair.
 */
#include "hotupdate/HotUpdateManager.h"

namespace GameHost {

void BindHotUpdateManager(lua_State* L) {
  binding::Class<HotUpdateManager, MonoSingleton<HotUpdateManager>>(L, "GameHost.HotUpdateManager")
      .Method("RebuildUpdatePackage", &HotUpdateManager::RebuildUpdatePackage)
      .Method("ClearUpdateCache", &HotUpdateManager::ClearUpdateCache)
      .Method("ClosePanel", &HotUpdateManager::ClosePanel)
      .Method("CheckNet", &HotUpdateManager::CheckNet)
      .Method("NetworkTest", &HotUpdateManager::NetworkTest)
      .Property("updateFinished", &HotUpdateManager::updateFinished, &HotUpdateManager::SetUpdateFinished);
}

}  // namespace GameHost
