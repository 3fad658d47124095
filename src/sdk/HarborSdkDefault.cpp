#include "sdk/HarborSdkDefault.h"

#include <nlohmann/json.hpp>

#include "engine/base/Settings.h"

namespace GameHost {

namespace {

using Json = nlohmann::ordered_json;

// Test account values: settings, with defaults that no one could take for real ones.
std::string Setting(const char* key, const char* fallback) { return engine::Settings::GetString(key, fallback); }

void Answer(const SdkHandler& handler, const std::string& reply) {
  if (handler) handler(reply);
}

}  // namespace

std::string HarborSdkDefault::LoginReply() {
  Json j;
  j["memo"] = "登录成功";
  j["status"] = "1";
  j["game"] = Setting("sdkTestGame", "test");
  j["adult"] = "1";
  j["type"] = "";
  j["channelNo"] = "110001";
  j["timestamp"] = "";
  j["statusCode"] = "0";
  j["isGuest"] = "";
  j["token"] = Setting("sdkTestToken", "00000000000000000000000000000000");
  j["nickName"] = "";
  j["userId"] = Setting("sdkTestUserId", "test0001");
  j["userName"] = Setting("sdkTestUserName", "10000000000");
  j["bind"] = "1";
  j["registTime"] = Setting("sdkTestRegistTime", "1000000000");
  return j.dump();
}

std::string HarborSdkDefault::PayReply() {
  Json j;
  j["resultMsg"] = "充值成功";
  j["payNo"] = "";
  j["harborNo"] = Setting("sdkTestOrderNo", "0000000000000000000000001");
  j["channelType"] = "";
  j["status"] = "1";
  j["ratio"] = "";
  j["resultCode"] = "";
  j["money"] = "1";
  j["provideState"] = "";
  j["payChannelName"] = "";
  j["extendInfo"] = "";
  j["payChannel"] = "";
  return j.dump();
}

std::string HarborSdkDefault::StatusReply() { return Json{{"status", "1"}}.dump(); }

void HarborSdkDefault::Login(SdkHandler handler) { Answer(handler, LoginReply()); }
void HarborSdkDefault::QQLogin(SdkHandler handler) { Answer(handler, LoginReply()); }
void HarborSdkDefault::WxLogin(SdkHandler handler) { Answer(handler, LoginReply()); }
void HarborSdkDefault::Pay(const std::string& /*data*/, SdkHandler handler) { Answer(handler, PayReply()); }
void HarborSdkDefault::Logout(SdkHandler handler) { Answer(handler, StatusReply()); }
void HarborSdkDefault::Quit(SdkHandler handler) { Answer(handler, StatusReply()); }

}  // namespace GameHost
