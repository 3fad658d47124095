#include "sdk/HarborSdkDefault.h"

#include <span>

#include <nlohmann/json.hpp>

#include "engine/base/Settings.h"

namespace GameHost {

namespace {

using Json = nlohmann::ordered_json;

// One reply field: a fixed value, or a setting with `value` as its default. The settings
// hold the test account; the defaults are values no one could take for real ones.
struct Field {
  const char* key;
  const char* value;
  const char* setting = nullptr;
};

constexpr Field kLoginReply[] = {
    {"memo", "登录成功"},
    {"status", "1"},
    {"game", "test", "sdkTestGame"},
    {"adult", "1"},
    {"type", ""},
    {"channelNo", "110001"},
    {"timestamp", ""},
    {"statusCode", "0"},
    {"isGuest", ""},
    {"token", "00000000000000000000000000000000", "sdkTestToken"},
    {"nickName", ""},
    {"userId", "test0001", "sdkTestUserId"},
    {"userName", "10000000000", "sdkTestUserName"},
    {"bind", "1"},
    {"registTime", "1000000000", "sdkTestRegistTime"},
};

constexpr Field kPayReply[] = {
    {"resultMsg", "充值成功"},
    {"payNo", ""},
    {"harborNo", "0000000000000000000000001", "sdkTestOrderNo"},
    {"channelType", ""},
    {"status", "1"},
    {"ratio", ""},
    {"resultCode", ""},
    {"money", "1"},
    {"provideState", ""},
    {"payChannelName", ""},
    {"extendInfo", ""},
    {"payChannel", ""},
};

// The fields in their order, as a JSON object text.
std::string Reply(std::span<const Field> fields) {
  Json j = Json::object();
  for (const Field& f : fields) j[f.key] = f.setting ? engine::Settings::GetString(f.setting, f.value) : f.value;
  return j.dump();
}

void Answer(const SdkHandler& handler, const std::string& reply) {
  if (handler) handler(reply);
}

}  // namespace

std::string HarborSdkDefault::LoginReply() { return Reply(kLoginReply); }

std::string HarborSdkDefault::PayReply() { return Reply(kPayReply); }

std::string HarborSdkDefault::StatusReply() { return Json{{"status", "1"}}.dump(); }

void HarborSdkDefault::Login(SdkHandler handler) { Answer(handler, LoginReply()); }
void HarborSdkDefault::QQLogin(SdkHandler handler) { Answer(handler, LoginReply()); }
void HarborSdkDefault::WxLogin(SdkHandler handler) { Answer(handler, LoginReply()); }
void HarborSdkDefault::Pay(const std::string& /*data*/, SdkHandler handler) { Answer(handler, PayReply()); }
void HarborSdkDefault::Logout(SdkHandler handler) { Answer(handler, StatusReply()); }
void HarborSdkDefault::Quit(SdkHandler handler) { Answer(handler, StatusReply()); }

}  // namespace GameHost
