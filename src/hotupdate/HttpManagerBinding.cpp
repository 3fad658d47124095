/*
 * Registers HttpManager with a Lua state; of its own methods, only HttpGet is exposed.
 */
#include "hotupdate/HttpManagerBinding.h"

#include "binding/Binding.h"
#include "hotupdate/HttpManager.h"

namespace GameHost {

void BindHttpManager(lua_State* L) {
  binding::Class<HttpManager, MonoSingleton<HttpManager>>(L, "GameHost.HttpManager")
      .Method("HttpGet", &HttpManager::HttpGet);
}

}  // namespace GameHost
