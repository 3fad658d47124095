#pragma once
// How scripts obtain the host's managers. Each accessor goes through Instance, so it
// creates the manager when it does not exist yet.
#include <memory>
#include <string_view>

#include <lua.hpp>

namespace GameHost {

class ResourceManager;
class HttpManager;
class HotUpdateManager;
class SDKManager;
class InteractManager;
class I18NManager;

class LuaHelper {
 public:
  // Script function GetType(classname): the host class table whose full name is
  // `classname` ("GameHost.Util"), or nil.
  static int GetType(lua_State* L);
  static bool IsHostClassName(std::string_view fullName);
  static std::shared_ptr<ResourceManager> GetResManager();
  static std::shared_ptr<HttpManager> GetHttpManager();
  static std::shared_ptr<HotUpdateManager> GetHotUpdateManager();
  static std::shared_ptr<SDKManager> GetSDKManager();
  static std::shared_ptr<InteractManager> GetInteractManager();
  static std::shared_ptr<I18NManager> GetI18NManager();
};

}  // namespace GameHost
