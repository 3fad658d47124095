#pragma once
// The adapter that turns every operation into a call of the same-named method of the
// Android activity. Posted calls go through the activity's "runOnUiThread" and run on
// the UI thread; the host does not wait, and their outcome comes back later through
// the callback object. Direct calls run at once and return a text. A call that cannot
// be made (no activity, a Java error) is logged at information level and gives nothing.
#include <string>
#include <vector>

#include "engine/platform/Java.h"
#include "sdk/HarborSdk.h"

namespace GameHost {

class HarborSdkAndroid : public HarborSdk {
 public:
  // Takes the current activity from the engine's player class.
  void Init() override;
  void Login(SdkHandler loginEvent) override;
  void QQLogin(SdkHandler loginEvent) override;
  void WxLogin(SdkHandler loginEvent) override;
  void Pay(const std::string& data, SdkHandler payEvent) override;
  void Logout(SdkHandler logoutEvent) override;
  void Quit(SdkHandler quitEvent) override;
  void AccountCenter() override;
  void SwitchAccount() override;
  void Helper() override;
  void ShowHelpPage() override;
  void CreateRoleReport(const std::string& data) override;
  void LevelUpReport(const std::string& data) override;
  void LoginReport(const std::string& data) override;
  void EventReport(const std::string& plugName, const std::string& eventKey, const std::string& eventValue) override;
  void ShowWebView(const std::string& param) override;
  void Start(const std::string& plugName, const std::string& param, const std::string& callback) override;
  void ShowPermissionTip(const std::string& param, const std::string& callback) override;
  void GetChannelExtInfo(const std::string& plugName, const std::string& param, const std::string& callback) override;
  void QuitGame() override;
  std::optional<std::string> GetDeviceInfo(const std::string& encode) override;
  std::optional<std::string> GetDeviceInfo() override;
  std::optional<std::string> GetProperties(PropEnum prop) override;

 private:
  using Params = std::vector<std::string>;
  // Posted: runs `methodName` with `param` on the UI thread.
  void Call(const std::string& methodName, Params param = {});
  // Direct: the method's text result, none when the call fails.
  std::optional<std::string> CallData(const std::string& methodName, Params param = {});
  // Stores the result handler in its slot, replacing the previous one, then posts the call.
  void CallWithResult(HandlerSlot& slot, SdkHandler handler, const std::string& methodName, Params param = {});

  engine::java::AndroidJavaObject androidJavaObject;  // the activity; null before Init
};

}  // namespace GameHost
