/*
 * Registers the SDK's property enumeration and two singleton classes with a Lua state through the
 * binding layer. Each function is handed the state and makes its own registration there. A script
 * call on a registered name then reaches the C++ member function paired with it. The quoted names
 * are what scripts see, so a C++ method can be renamed freely as long as its string stays.
 */
#include "sdk/SdkBinding.h"

#include <string>
#include <utility>
#include <vector>

#include "binding/Binding.h"
#include "sdk/InteractManager.h"
#include "sdk/PropEnum.h"
#include "sdk/SDKManager.h"

namespace GameHost {

void BindPropEnum(lua_State* L) {
  std::vector<std::pair<std::string, int64_t>> values;
  // The entries come from the shared table, so a property added there is registered without a
  // change here.
  for (const auto& e : kPropEnumEntries) values.emplace_back(e.name, static_cast<int64_t>(e.value));
  binding::detail::RegisterEnum(L, "PropEnum", &typeid(PropEnum), std::move(values));
}

void BindSDKManager(lua_State* L) {
  // Each line takes the address of a method by name alone; giving one of these methods an overload
  // makes that address ambiguous and needs a cast here.
  binding::Class<SDKManager, MonoSingleton<SDKManager>>(L, "GameHost.SDKManager")
      .Method("Login", &SDKManager::Login)
      .Method("Pay", &SDKManager::Pay)
      .Method("Logout", &SDKManager::Logout)
      .Method("Quit", &SDKManager::Quit)
      .Method("PlugStart", &SDKManager::PlugStart)
      .Method("QQLogin", &SDKManager::QQLogin)
      .Method("WechatLogin", &SDKManager::WechatLogin)
      .Method("AccountCenter", &SDKManager::AccountCenter)
      .Method("SwitchAccount", &SDKManager::SwitchAccount)
      .Method("Helper", &SDKManager::Helper)
      .Method("HelperUnLogin", &SDKManager::HelperUnLogin)
      .Method("ShowHelpPage", &SDKManager::ShowHelpPage)
      .Method("GetProperties", &SDKManager::GetProperties)
      .Method("GetDeviceInfo", &SDKManager::GetDeviceInfo)
      .Method("CreateRoleReport", &SDKManager::CreateRoleReport)
      .Method("LevelUpReport", &SDKManager::LevelUpReport)
      .Method("LoginReport", &SDKManager::LoginReport)
      .Method("ShowStoreReview", &SDKManager::ShowStoreReview);
}

// "GetWifiSrength" and "GetNetWorkType" are spelt so on purpose: the scripts' interface.
void BindInteractManager(lua_State* L) {
  // The second template argument names the singleton base, as for SDKManager.
  binding::Class<InteractManager, MonoSingleton<InteractManager>>(L, "GameHost.InteractManager")
      .Method("GetWifiSrength", &InteractManager::GetWifiSrength)
      .Method("GetBatteryLevelRatio", &InteractManager::GetBatteryLevelRatio)
      .Method("GetFreeDiskSpace", &InteractManager::GetFreeDiskSpace)
      .Method("GetNetWorkType", &InteractManager::GetNetWorkType)
      .Method("Destroy", &InteractManager::Destroy);
}

}  // namespace GameHost
