/*
 * Forwards SDK operations to the Android activity that Init stores, so Init has to run before the
 * other calls can reach Java. Operations without a direct answer are posted to the UI thread
 * through Call; those that expect a later result first go through CallWithResult, which fills the
 * slot that HarborSdkCallBack reads when the answer arrives. Queries take the other path,
 * CallData, and return their text to the caller.
 */
#include "sdk/HarborSdkAndroid.h"

#include <exception>

#include "engine/base/Log.h"
#include "engine/platform/SdkActivity.h"

namespace GameHost {

namespace java = engine::java;

namespace {

// Runs where the Java method is invoked: a posted call carries plain texts to the UI thread and
// builds its Java arguments there, while a direct call builds them on the caller's thread.
java::Args ToArgs(const std::vector<std::string>& param) {
  java::Args args;
  for (const auto& p : param) args.emplace_back(p);
  return args;
}

}  // namespace

void HarborSdkAndroid::Init() {
  java::SdkActivity::InstallJavaClasses();
  try {
    // The class handle is only needed to reach the activity; it is released at once.
    java::AndroidJavaClass jc(java::kPlayerClass);
    // If this throws, the assignment does not happen and the member stays as it was, null on a
    // first Init.
    androidJavaObject = jc.GetStatic<java::AndroidJavaObject>("currentActivity");
  } catch (const std::exception& e) {
    engine::Log::Info(e.what());
  }
}

void HarborSdkAndroid::Call(const std::string& methodName, Params param) {
  try {
    // The posted closure owns copies of the activity handle, the method name and the parameters,
    // because it may run after this method has returned and the caller's strings are gone. It does
    // not capture `this`.
    auto activity = androidJavaObject;
    androidJavaObject.Call("runOnUiThread", java::AndroidJavaRunnable{[activity, methodName, param]() mutable {
                             activity.CallWithArgs(methodName, ToArgs(param));
                           }});
  } catch (const std::exception& e) {
    engine::Log::Info(e.what());
  }
}

// Blocks the calling thread until Java returns. An empty text is a real answer; only a failed call
// gives none, so callers can tell the two apart.
std::optional<std::string> HarborSdkAndroid::CallData(const std::string& methodName, Params param) {
  try {
    return androidJavaObject.CallWithArgs<std::string>(methodName, ToArgs(param));
  } catch (const std::exception& e) {
    engine::Log::Info(e.what());
    return std::nullopt;
  }
}

void HarborSdkAndroid::CallWithResult(HandlerSlot& slot, SdkHandler handler, const std::string& methodName,
                                      Params param) {
  // The slot must be filled before the call is posted: the UI thread may run it at once, and a
  // result arriving earlier than the handler would find an empty slot or the previous handler. The
  // handler stays in the slot after a result, until the next Set.
  slot.Set(std::move(handler));
  Call(methodName, std::move(param));
}

// The three logins share loginEvent, so the latest one decides who gets the answer: QQLogin called
// while a Login is pending replaces its handler.
void HarborSdkAndroid::Login(SdkHandler handler) { CallWithResult(loginEvent, std::move(handler), "Login"); }
void HarborSdkAndroid::QQLogin(SdkHandler handler) { CallWithResult(loginEvent, std::move(handler), "QQLogin"); }
void HarborSdkAndroid::WxLogin(SdkHandler handler) { CallWithResult(loginEvent, std::move(handler), "WxLogin"); }
void HarborSdkAndroid::Pay(const std::string& data, SdkHandler handler) {
  CallWithResult(payEvent, std::move(handler), "Pay", {data});
}
void HarborSdkAndroid::Logout(SdkHandler handler) { CallWithResult(logoutEvent, std::move(handler), "Logout"); }
void HarborSdkAndroid::Quit(SdkHandler handler) { CallWithResult(quitEvent, std::move(handler), "Quit"); }
void HarborSdkAndroid::AccountCenter() { Call("AccountCenter"); }
void HarborSdkAndroid::SwitchAccount() { Call("SwitchAccount"); }
void HarborSdkAndroid::Helper() { Call("Helper", {"", "", ""}); }
void HarborSdkAndroid::ShowHelpPage() { Call("ShowHelpPage"); }
void HarborSdkAndroid::CreateRoleReport(const std::string& data) { Call("CreateRoleReport", {data}); }
// The SDK's level-up report takes no arguments; `data` is not passed on.
void HarborSdkAndroid::LevelUpReport(const std::string& /*data*/) { Call("LevelUpReport"); }
void HarborSdkAndroid::LoginReport(const std::string& data) { Call("LoginReport", {data}); }
void HarborSdkAndroid::EventReport(const std::string& plugName, const std::string& eventKey,
                                   const std::string& eventValue) {
  Call("EventReport", {plugName, eventKey, eventValue});
}
void HarborSdkAndroid::ShowWebView(const std::string& param) { Call("ShowWebView", {param}); }
void HarborSdkAndroid::Start(const std::string& plugName, const std::string& param, const std::string& callback) {
  Call("Start", {plugName, param, callback});
}
void HarborSdkAndroid::ShowPermissionTip(const std::string& param, const std::string& callback) {
  Call("ShowPermissionTip", {param, callback});
}
void HarborSdkAndroid::GetChannelExtInfo(const std::string& plugName, const std::string& param,
                                         const std::string& callback) {
  Call("GetChannelExtInfo", {plugName, param, callback});
}
void HarborSdkAndroid::QuitGame() { Call("QuitGame"); }
std::optional<std::string> HarborSdkAndroid::GetDeviceInfo(const std::string& encode) {
  return CallData("GetDeviceInfo", {encode});
}
// Shares its Java method name with the overload above; the two calls differ only in the argument
// list, one text there and none here.
std::optional<std::string> HarborSdkAndroid::GetDeviceInfo() { return CallData("GetDeviceInfo"); }
std::optional<std::string> HarborSdkAndroid::GetProperties(PropEnum prop) {
  // The property travels as its name, not its number: PropEnum::exitGame (7) is sent as
  // "exitGame".
  return CallData("GetProperties", {PropEnumName(prop)});
}

}  // namespace GameHost
