#pragma once
// The scripts' door to the publisher SDK: every operation forwards to the current SDK
// adapter (HarborSdk::Instance). Login, payment, logout and quit pass a result handler,
// which hands the SDK's result to the script function "GameLogic.SDKCallBack" as
// (kind, payload). Login payloads carry the user's token and are never logged.
#include <optional>
#include <string>

#include "core/MonoSingleton.h"
#include "sdk/HarborEvent.h"
#include "sdk/PropEnum.h"

namespace GameHost {

class SDKManager : public MonoSingleton<SDKManager> {
 public:
  void Login();
  void Pay(const std::string& data);
  void Logout();
  // Skipped when the SDK reports the property exitGame as "1".
  void Quit();
  // The SDK's start of a plug; its answer reaches the scripts as "StartCallBack".
  void PlugStart(const std::string& plugName, const std::string& param);
  void QQLogin();
  void WechatLogin();
  void AccountCenter();
  void SwitchAccount();
  void Helper();
  void HelperUnLogin();
  void ShowHelpPage();
  std::optional<std::string> GetProperties(PropEnum prop);
  std::optional<std::string> GetDeviceInfo(const std::string& encode);
  void CreateRoleReport(const std::string& data);
  void LevelUpReport(const std::string& data);
  void LoginReport(const std::string& data);
  void ShowStoreReview();

 protected:
  // On a mobile platform: creates the adapter and lets it reach the Java side.
  void Init() override;
};

}  // namespace GameHost
