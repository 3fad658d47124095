#include "engine/platform/SdkActivity.h"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/Format.h"
#include "engine/base/JsonFile.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/platform/Java.h"
#include "engine/platform/JavaMessages.h"
#include "engine/platform/UiThread.h"
#include "engine/base/ProcessState.h"

namespace engine::java {

namespace {

using Json = nlohmann::ordered_json;

enum class Way { Posted, Direct };
// What a successful, failed or cancelled call sends back.
enum class PayloadForm { None, Login, Pay, Status };

struct SdkMethod {
  const char* name;
  size_t minArgs, maxArgs;
  Way way;
  const char* callback;  // fixed callback method, or nullptr
  int callbackArg;       // index of the argument that names the callback, or -1
  PayloadForm payload;
  bool answersByDefault;
};

const SdkMethod kMethods[] = {
    {"Login", 0, 0, Way::Posted, "LoginCallBack", -1, PayloadForm::Login, true},
    {"QQLogin", 0, 0, Way::Posted, "LoginCallBack", -1, PayloadForm::Login, true},
    {"WxLogin", 0, 0, Way::Posted, "LoginCallBack", -1, PayloadForm::Login, true},
    {"Logout", 0, 0, Way::Posted, "LogoutCallBack", -1, PayloadForm::Status, true},
    {"Quit", 0, 0, Way::Posted, "QuitCallBack", -1, PayloadForm::Status, true},
    {"Pay", 1, 1, Way::Posted, "PayCallBack", -1, PayloadForm::Pay, true},
    {"AccountCenter", 0, 0, Way::Posted, nullptr, -1, PayloadForm::None, false},
    {"SwitchAccount", 0, 0, Way::Posted, nullptr, -1, PayloadForm::None, false},
    {"ShowHelpPage", 0, 0, Way::Posted, nullptr, -1, PayloadForm::None, false},
    {"QuitGame", 0, 0, Way::Posted, nullptr, -1, PayloadForm::None, false},
    {"LevelUpReport", 0, 0, Way::Posted, nullptr, -1, PayloadForm::None, false},
    {"Helper", 3, 3, Way::Posted, nullptr, -1, PayloadForm::None, false},
    {"CreateRoleReport", 1, 1, Way::Posted, nullptr, -1, PayloadForm::None, false},
    {"LoginReport", 1, 1, Way::Posted, nullptr, -1, PayloadForm::None, false},
    {"EventReport", 3, 3, Way::Posted, "EventReportCallBack", -1, PayloadForm::Status, false},
    {"ShowWebView", 1, 1, Way::Posted, nullptr, -1, PayloadForm::None, false},
    {"Start", 3, 3, Way::Posted, nullptr, 2, PayloadForm::Status, true},
    {"GetChannelExtInfo", 3, 3, Way::Posted, nullptr, 2, PayloadForm::Status, true},
    {"ShowPermissionTip", 2, 2, Way::Posted, nullptr, 1, PayloadForm::Status, true},
    {"GetDeviceInfo", 0, 1, Way::Direct, nullptr, -1, PayloadForm::None, false},
    {"GetProperties", 1, 1, Way::Direct, nullptr, -1, PayloadForm::None, false},
};

const SdkMethod* FindMethod(const std::string& name) {
  for (const auto& m : kMethods)
    if (name == m.name) return &m;
  return nullptr;
}

bool Answers(const SdkMethod& m) { return m.payload != PayloadForm::None; }

// The properties an emulated phone reports when the scenario names none.
const std::vector<std::pair<std::string, std::string>>& DefaultProperties() {
  static const std::vector<std::pair<std::string, std::string>> props = {
      {"channelType", "emulator"}, {"game", "gamehost"}, {"mac", "02:00:00:00:00:00"},
      {"imei", ""}, {"osVer", "13"}, {"terminInfo", "GameHost emulated phone"}, {"media", ""},
      {"exitGame", "0"},
  };
  return props;
}
const char* kDefaultDeviceInfo = R"({"model":"GameHost emulated phone","os":"Android 13"})";

enum class AnswerKind { Success, Failure, Cancel, Raw, None };
const std::map<std::string, AnswerKind> kAnswerKinds = {
    {"success", AnswerKind::Success}, {"failure", AnswerKind::Failure}, {"cancel", AnswerKind::Cancel},
    {"raw", AnswerKind::Raw},         {"none", AnswerKind::None},
};
const char* KindName(AnswerKind k) {
  for (auto& [name, kind] : kAnswerKinds)
    if (kind == k) return name.c_str();
  return "?";
}

struct Answer {
  AnswerKind kind = AnswerKind::Success;
  int delay = SdkActivity::kDefaultDelayFrames;
  Json members = Json::object();  // replaces / extends the built payload
  std::string raw;
};

struct Scenario {
  std::map<std::string, std::deque<Answer>> answers;
  std::map<std::string, std::optional<std::string>> properties;
  std::string deviceInfo = kDefaultDeviceInfo;
  int64_t orders = 0;  // payments answered, for the order numbers
};

Scenario FreshScenario() {
  Scenario s;
  for (auto& [k, v] : DefaultProperties()) s.properties[k] = v;
  return s;
}

std::mutex g_mutex;
struct ScenarioState {
  Scenario scenario = FreshScenario();
  void Reset() { SdkActivity::ClearScenario(); }
};
Scenario& Current() { return ProcessState::Get<ScenarioState>().scenario; }

// --- scenario file ----------------------------------------------------------------

[[noreturn]] void Bad(const std::string& where, const std::string& what) {
  throw std::runtime_error("sdk scenario: " + Log::Excerpt(where) + ": " + Log::Excerpt(what));
}

Answer ParseAnswer(const Json& a, const std::string& where) {
  if (!a.is_object()) Bad(where, "an answer must be an object");
  for (auto& [key, _] : a.items())
    if (key != "answer" && key != "payload" && key != "delay") Bad(where, "unknown member \"" + key + "\"");
  Answer out;
  auto kind = a.find("answer");
  if (kind == a.end() || !kind->is_string()) Bad(where, "\"answer\" must be one of success, failure, cancel, raw, none");
  auto k = kAnswerKinds.find(kind->get<std::string>());
  if (k == kAnswerKinds.end()) Bad(where, "unknown answer \"" + kind->get<std::string>() + "\"");
  out.kind = k->second;
  if (auto d = a.find("delay"); d != a.end()) {
    if (!d->is_number_integer() || d->get<int64_t>() < 0 || d->get<int64_t>() > 1000000)
      Bad(where, "\"delay\" must be a whole number of frames from 0 to 1000000");
    out.delay = static_cast<int>(d->get<int64_t>());
  }
  auto payload = a.find("payload");
  if (out.kind == AnswerKind::Raw) {
    if (payload == a.end() || !payload->is_string()) Bad(where, "a raw answer needs a text \"payload\"");
    out.raw = payload->get<std::string>();
  } else if (payload != a.end()) {
    if (out.kind == AnswerKind::None) Bad(where, "an answer of none has no payload");
    if (!payload->is_object()) Bad(where, "\"payload\" must be an object of texts");
    for (auto& [key, value] : payload->items())
      if (!value.is_string()) Bad(where, "payload member \"" + key + "\" must be a text");
    out.members = *payload;
  }
  return out;
}

Scenario ParseScenario(const Json& doc) {
  if (!doc.is_object()) Bad("top level", "must be a JSON object");
  Scenario s = FreshScenario();
  for (auto& [key, value] : doc.items()) {
    if (key == "answers") {
      if (!value.is_object()) Bad("answers", "must be an object of method names");
      for (auto& [name, list] : value.items()) {
        const SdkMethod* m = FindMethod(name);
        if (!m) Bad("answers." + name, "no such SDK method");
        if (!Answers(*m)) Bad("answers." + name, name + " gives no answer");
        if (!list.is_array()) Bad("answers." + name, "must be an array of answers");
        auto& queue = s.answers[name];
        for (size_t i = 0; i < list.size(); ++i)
          queue.push_back(ParseAnswer(list[i], "answers." + name + "[" + std::to_string(i) + "]"));
      }
    } else if (key == "properties") {
      if (!value.is_object()) Bad("properties", "must be an object");
      for (auto& [name, text] : value.items()) {
        if (!s.properties.count(name)) Bad("properties." + name, "no such property");
        if (text.is_null()) s.properties[name] = std::nullopt;
        else if (text.is_string()) s.properties[name] = text.get<std::string>();
        else Bad("properties." + name, "must be a text or null");
      }
    } else if (key == "deviceInfo") {
      if (!value.is_string()) Bad("deviceInfo", "must be a text");
      s.deviceInfo = value.get<std::string>();
    } else {
      Bad(key, "unknown member (expected answers, properties, deviceInfo)");
    }
  }
  return s;
}

// --- payloads ---------------------------------------------------------------------

std::string StatusOf(AnswerKind k) { return k == AnswerKind::Success ? "1" : k == AnswerKind::Failure ? "0" : "2"; }

std::string RandomHex(size_t digits) {
  static std::mutex m;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard lock(m);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < digits; ++i) out += hex[generator() % 16];
  return out;
}

std::string UnixSeconds() {
  using namespace std::chrono;
  return std::to_string(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

// The amount of an order given as a JSON object with "money" (text or number), else "".
std::string MoneyOf(const std::string& order) {
  Json o = Json::parse(order, nullptr, false);
  if (!o.is_object()) return "";
  auto money = o.find("money");
  if (money == o.end()) return "";
  if (money->is_string()) return money->get<std::string>();
  if (money->is_number()) return money->dump();
  return "";
}

Json LoginPayload(AnswerKind k, const std::string& game) {
  const bool ok = k == AnswerKind::Success;
  const std::string now = UnixSeconds();
  Json j;
  j["memo"] = ok ? "登录成功" : k == AnswerKind::Failure ? "登录失败" : "取消登录";
  j["status"] = StatusOf(k);
  j["game"] = game;
  j["adult"] = ok ? "1" : "";
  j["type"] = "";
  j["channelNo"] = "110001";
  j["timestamp"] = now;
  j["statusCode"] = ok ? "0" : k == AnswerKind::Failure ? "1001" : "1002";
  j["isGuest"] = "0";
  j["token"] = ok ? RandomHex(32) : "";
  j["nickName"] = ok ? "emulator" : "";
  j["userId"] = ok ? "emu00001" : "";
  j["userName"] = "";
  j["bind"] = ok ? "1" : "0";
  j["registTime"] = ok ? now : "";
  return j;
}

Json PayPayload(AnswerKind k, const std::string& order, int64_t orderNumber) {
  const bool ok = k == AnswerKind::Success;
  Json j;
  j["resultMsg"] = ok ? "支付成功" : k == AnswerKind::Failure ? "支付失败" : "取消支付";
  j["payNo"] = "emu-pay-" + std::to_string(orderNumber);
  std::string harborNo = std::to_string(orderNumber);
  harborNo.insert(0, harborNo.size() < 25 ? 25 - harborNo.size() : 0, '0');
  j["harborNo"] = ok ? harborNo : "";
  j["channelType"] = "emulator";
  j["status"] = StatusOf(k);
  j["ratio"] = "10";
  j["resultCode"] = ok ? "0" : k == AnswerKind::Failure ? "-1" : "-2";
  j["money"] = MoneyOf(order);
  j["provideState"] = ok ? "1" : "0";
  j["payChannelName"] = "emulator";
  j["extendInfo"] = "";
  j["payChannel"] = "emulator";
  return j;
}

// The next answer of `method` (the scenario's, else the default one).
Answer NextAnswer(const SdkMethod& m) {
  std::lock_guard lock(g_mutex);
  auto& queue = Current().answers[m.name];
  if (!queue.empty()) {
    Answer a = std::move(queue.front());
    queue.pop_front();
    return a;
  }
  Answer a;
  if (!m.answersByDefault) a.kind = AnswerKind::None;
  return a;
}

std::string BuildPayload(const SdkMethod& m, const Answer& a, const Args& args) {
  if (a.kind == AnswerKind::Raw) return a.raw;
  Json j;
  {
    std::lock_guard lock(g_mutex);
    auto& s = Current();
    if (m.payload == PayloadForm::Login) j = LoginPayload(a.kind, s.properties["game"].value_or(""));
    else if (m.payload == PayloadForm::Pay) j = PayPayload(a.kind, std::get<std::string>(args[0]), ++s.orders);
    else j["status"] = StatusOf(a.kind);
  }
  for (auto& [key, value] : a.members.items()) j[key] = value;
  return j.dump();
}

// --- the activity's methods ---------------------------------------------------------

// The argument kinds of a call, as Java names a signature (values may be private).
std::string Signature(const std::string& name, const Args& args) {
  std::string out = name + "(";
  for (size_t i = 0; i < args.size(); ++i)
    out += (i ? ", " : "") + (std::holds_alternative<std::string>(args[i]) ? std::string("String") : Describe(args[i]));
  return out + ")";
}

void CheckForm(const SdkMethod& m, const Args& args) {
  bool ok = args.size() >= m.minArgs && args.size() <= m.maxArgs;
  for (auto& a : args) ok = ok && std::holds_alternative<std::string>(a);
  if (!ok) throw JavaException("java.lang.NoSuchMethodError: " + std::string(kActivityClass) + "." +
                               std::string(m.name) + " has no form " + Signature(m.name, args));
  if (m.way == Way::Posted && !UiThread::IsCurrent())
    throw JavaException(std::string("android.view.ViewRootImpl$CalledFromWrongThreadException: ") + m.name +
                        " must run on the UI thread");
}

Value RunPosted(const SdkMethod& m, const Args& args) {
  Log::Info(Format("SDK activity: {0} called", m.name));  // arguments may be private: not logged
  Answer a = NextAnswer(m);
  const std::string callback = m.callbackArg >= 0 ? std::get<std::string>(args[m.callbackArg]) : m.callback;
  if (a.kind == AnswerKind::None) {
    if (Answers(m)) Log::Info(Format("SDK activity: {0} gives no answer", m.name));
    return {};
  }
  std::string payload = BuildPayload(m, a, args);
  Log::Info(Format("SDK activity: {0} answers {1} to {2} after {3} frames", m.name, KindName(a.kind), callback,
                   a.delay));
  SendMessageToEngine(SdkActivity::kCallbackObject, callback, std::move(payload), a.delay);
  return {};
}

Value RunDirect(const SdkMethod& m, const Args& args) {
  std::lock_guard lock(g_mutex);
  auto& s = Current();
  if (std::string(m.name) == "GetDeviceInfo") return s.deviceInfo;
  const std::string& name = std::get<std::string>(args[0]);
  auto p = s.properties.find(name);
  if (p == s.properties.end()) return std::string();  // an unknown property reads empty
  if (!p->second) throw JavaException("java.lang.IllegalStateException: property " + name + " is not available");
  return *p->second;
}

void Install() {
  // Run again by every engine reset, which ends the scenario; the first run (at
  // installation) keeps one that was set before.
  static bool installed = false;
  if (installed) SdkActivity::ClearScenario();
  installed = true;
  for (const auto& method : kMethods) {
    const SdkMethod* m = &method;
    JavaRegistry::RegisterMethod(kActivityClass, m->name, [m](JavaObject&, const Args& args) -> Value {
      CheckForm(*m, args);
      return m->way == Way::Posted ? RunPosted(*m, args) : RunDirect(*m, args);
    });
  }
}

}  // namespace

void SdkActivity::InstallJavaClasses() {
  static std::once_flag once;
  std::call_once(once, [] { JavaRegistry::AddInstaller(Install); });
}

void SdkActivity::SetScenario(const nlohmann::ordered_json& doc) {
  Scenario s = ParseScenario(doc);
  std::lock_guard lock(g_mutex);
  Current() = std::move(s);
}

void SdkActivity::LoadScenario(const std::filesystem::path& file) {
  const Json doc =
      ReadOrderedJsonFile(file, "sdk scenario file", static_cast<size_t>(Settings::GetInt("sdkFileMaxBytes")));
  try {
    SetScenario(doc);
  } catch (const std::exception& e) {
    throw std::runtime_error(file.string() + ": " + e.what());
  }
}

void SdkActivity::ClearScenario() {
  std::lock_guard lock(g_mutex);
  Current() = FreshScenario();
}

}  // namespace engine::java
