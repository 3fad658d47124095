#pragma once
// The SDK adapter: one process-wide object through which the SDK facade reaches the
// publisher SDK. Results that come back later are handed to the handlers it keeps in
// its slots (HarborEvent) by the callback component (HarborSdkCallBack).
#include <memory>
#include <optional>
#include <string>

#include "sdk/HarborEvent.h"
#include "sdk/PropEnum.h"

namespace GameHost {

class HarborSdk : public HarborEvent {
 public:
  // The current adapter. The first use makes sure the callback object exists, then
  // creates the adapter: on the android platform the one that calls the Java side
  // (HarborSdkAndroid); elsewhere, where there is no Java side, the one that answers
  // at once (HarborSdkDefault), so that logins and payments are answered.
  static HarborSdk& Instance();
  // Forgets the adapter (tests; the engine reset destroyed its callback object).
  static void ResetForTests();

  virtual void Init() = 0;
  virtual void InitWithZoneId(const std::string& /*zoneId*/) {}
  virtual void InitWithBlock() {}
  virtual void Login(SdkHandler loginEvent) = 0;
  virtual void Pay(const std::string& data, SdkHandler payEvent) = 0;
  virtual void Logout(SdkHandler logoutEvent) = 0;
  virtual void Quit(SdkHandler quitEvent) = 0;
  virtual void QQLogin(SdkHandler /*loginEvent*/) {}
  virtual void WxLogin(SdkHandler /*loginEvent*/) {}
  virtual void AccountCenter() = 0;
  virtual void SwitchAccount() = 0;
  virtual void SwitchAccountWithType(const std::string& /*type*/) {}
  virtual void Helper() = 0;
  // Direct calls: none when the SDK could not be asked.
  virtual std::optional<std::string> GetDeviceInfo(const std::string& encode) = 0;
  virtual std::optional<std::string> GetDeviceInfo() { return std::string(); }
  virtual void ShowHelpPage() = 0;
  virtual std::optional<std::string> GetPhoneBindMessage() { return std::nullopt; }
  virtual void CreateRoleReport(const std::string& /*data*/) {}
  virtual void LevelUpReport(const std::string& /*data*/) {}
  virtual void LoginReport(const std::string& /*data*/) {}
  virtual void EventReport(const std::string& /*plugName*/, const std::string& /*eventKey*/,
                           const std::string& /*eventValue*/) {}
  virtual std::optional<std::string> GetProperties(PropEnum prop) = 0;
  virtual void ShowStoreReview() {}
  virtual void GetChannelExtInfo(const std::string& /*plugName*/, const std::string& /*param*/,
                                 const std::string& /*callback*/) {}
  virtual void ShowWebView(const std::string& /*param*/) {}
  virtual void Start(const std::string& /*plugName*/, const std::string& /*param*/, const std::string& /*callback*/) {}
  virtual void ShowPermissionTip(const std::string& /*param*/, const std::string& /*callback*/) {}
  virtual void QuitGame() {}
};

}  // namespace GameHost
