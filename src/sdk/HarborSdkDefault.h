#pragma once
// The adapter that answers without any SDK: every reply comes at once, inside the call,
// to the handler given (which is not kept). Logins and payments are reported as
// successful without any payment, so it serves only where there is no publisher SDK.
// The test account in its login reply comes from the settings "sdkTestGame",
// "sdkTestToken", "sdkTestUserId", "sdkTestUserName", "sdkTestRegistTime" and the order
// number of its payment reply from "sdkTestOrderNo"; their defaults are plainly fake.
#include <string>

#include "sdk/HarborSdk.h"

namespace GameHost {

class HarborSdkDefault : public HarborSdk {
 public:
  void Init() override {}
  void Login(SdkHandler loginEvent) override;
  void QQLogin(SdkHandler loginEvent) override;
  void WxLogin(SdkHandler loginEvent) override;
  void Pay(const std::string& data, SdkHandler payEvent) override;
  void Logout(SdkHandler logoutEvent) override;
  void Quit(SdkHandler quitEvent) override;
  void AccountCenter() override {}
  void SwitchAccount() override {}
  void Helper() override {}
  void ShowHelpPage() override {}
  std::optional<std::string> GetPhoneBindMessage() override { return std::string(); }
  std::optional<std::string> GetProperties(PropEnum) override { return std::string(); }
  using HarborSdk::GetDeviceInfo;
  std::optional<std::string> GetDeviceInfo(const std::string&) override { return std::string(); }

  // The replies, compact JSON objects of texts in their fixed member order.
  static std::string LoginReply();
  static std::string PayReply();
  static std::string StatusReply();
};

}  // namespace GameHost
