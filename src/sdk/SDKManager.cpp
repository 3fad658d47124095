/*
 * Passes SDK requests on to the current adapter, which is fetched anew for each call. Login,
 * payment, logout and quit hand over a shared handler that logs the result and forwards it to
 * "GameLogic.SDKCallBack"; the QQ and WeChat logins hand over one that only logs. When a handler
 * runs depends on the adapter: the default one calls it before the request returns, the Android
 * one after the SDK has answered.
 */
#include "sdk/SDKManager.h"

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/platform/Application.h"
#include "core/EntryPoints.h"
#include "sdk/HarborSdk.h"

namespace GameHost {

namespace {

// `logPayload` false: the payload carries the login token, so only its arrival is logged.
SdkHandler ScriptResultHandler(const char* kind, bool logPayload) {
  // `kind` is captured as a bare pointer, so it must outlive the handler; the callers pass string
  // literals.
  return [kind, logPayload](const std::string& payload) {
    if (logPayload)
      engine::Log::Info(engine::Format("SDK {0}: {1}", kind, engine::Log::Excerpt(payload)));
    else
      engine::Log::Info(engine::Format("SDK {0} arrived ({1} bytes)", kind, payload.size()));
    CallEntryPoint("GameLogic.SDKCallBack", std::string(kind), payload);
  };
}

SdkHandler LoggedOnlyHandler(const char* kind) {
  // The payload stops here: its size is logged, its text is not, and no script is called.
  return [kind](const std::string& payload) {
    engine::Log::Info(engine::Format("SDK {0} arrived ({1} bytes)", kind, payload.size()));
  };
}

// The result handlers, one per kind, made on first use and kept for the process.
struct ResultHandlers {
  SdkHandler login = ScriptResultHandler("LoginCallBack", false);
  SdkHandler pay = ScriptResultHandler("PayCallBack", true);
  SdkHandler logout = ScriptResultHandler("LogoutCallBack", true);
  SdkHandler quit = ScriptResultHandler("QuitCallBack", true);
  SdkHandler qqLogin = LoggedOnlyHandler("QQ login result");
  SdkHandler wechatLogin = LoggedOnlyHandler("WeChat login result");
};

const ResultHandlers& Handlers() {
  // Initialisation of a function-local static is thread-safe, and the handlers are passed by
  // value, so adapters store copies and this set stays unchanged.
  static const ResultHandlers handlers;
  return handlers;
}

HarborSdk& Sdk() { return HarborSdk::Instance(); }

}  // namespace

void SDKManager::Init() {
  // Elsewhere the base and adapter initialisation are skipped, but the other methods still work,
  // because Sdk() creates an adapter on first use.
  if (!engine::Application::isMobilePlatform()) return;
  MonoSingleton<SDKManager>::Init();
  Sdk().Init();
}

void SDKManager::Login() { Sdk().Login(Handlers().login); }
void SDKManager::Pay(const std::string& data) { Sdk().Pay(data, Handlers().pay); }
void SDKManager::Logout() { Sdk().Logout(Handlers().logout); }

void SDKManager::Quit() {
  // Only the exact text "1" suppresses the SDK's quit. A failed query gives none, which compares
  // unequal, so the quit request still goes out.
  if (Sdk().GetProperties(PropEnum::exitGame) == std::optional<std::string>("1")) return;
  Sdk().Quit(Handlers().quit);
}

void SDKManager::PlugStart(const std::string& plugName, const std::string& param) {
  // The last argument is the message name under which HarborSdkCallBack registers its handler for
  // this result; the two must stay equal.
  Sdk().Start(plugName, param, "StartCallBack");
}
void SDKManager::QQLogin() { Sdk().QQLogin(Handlers().qqLogin); }
void SDKManager::WechatLogin() { Sdk().WxLogin(Handlers().wechatLogin); }
void SDKManager::AccountCenter() { Sdk().AccountCenter(); }
void SDKManager::SwitchAccount() { Sdk().SwitchAccount(); }
void SDKManager::Helper() { Sdk().Helper(); }
void SDKManager::HelperUnLogin() { Sdk().Helper(); }
void SDKManager::ShowHelpPage() { Sdk().ShowHelpPage(); }
std::optional<std::string> SDKManager::GetProperties(PropEnum prop) { return Sdk().GetProperties(prop); }
std::optional<std::string> SDKManager::GetDeviceInfo(const std::string& encode) { return Sdk().GetDeviceInfo(encode); }
void SDKManager::CreateRoleReport(const std::string& data) { Sdk().CreateRoleReport(data); }
void SDKManager::LevelUpReport(const std::string& data) { Sdk().LevelUpReport(data); }
void SDKManager::LoginReport(const std::string& data) { Sdk().LoginReport(data); }
void SDKManager::ShowStoreReview() { Sdk().ShowStoreReview(); }

}  // namespace GameHost
