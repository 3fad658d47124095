// The publisher SDK on the substitute's activity: posted calls on the UI thread, answers
// through the send-message facility after their delay, scenarios and their errors.
#include "EngineTestSupport.h"
#include "engine/scene/SendMessage.h"
#include "engine/platform/Application.h"
#include "engine/platform/Java.h"
#include "engine/platform/JavaMessages.h"
#include "engine/platform/SdkActivity.h"
#include "engine/platform/UiThread.h"

#include <nlohmann/json.hpp>

using namespace engine;
using namespace engine::java;
using Json = nlohmann::ordered_json;

namespace {

// Stands in for the callback object: records every message it receives.
class Receiver : public Component {
 public:
  void Awake() override {
    for (const char* name : {"LoginCallBack", "PayCallBack", "LogoutCallBack", "QuitCallBack", "StartCallBack",
                             "MyCallBack", "EventReportCallBack"})
      RegisterMessageHandler(name, [this, name](const std::string& data) { got.push_back({name, data}); });
  }
  std::vector<std::pair<std::string, std::string>> got;
};

class SdkActivityTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Application::SetPlatform(RuntimePlatform::Android);
    SdkActivity::InstallJavaClasses();
    receiver = GameObject::Create(SdkActivity::kCallbackObject)->AddComponent<Receiver>();
    activity = AndroidJavaObject(JavaRegistry::CurrentActivity());
  }
  // As the Android adapter posts: through runOnUiThread.
  void Post(const std::string& method, Args args = {}) {
    activity.Call("runOnUiThread", AndroidJavaRunnable{[a = activity, method, args]() mutable {
                    a.CallWithArgs(method, args);
                  }});
    UiThread::WaitIdle();
  }
  // Frames until the receiver has `count` messages (at most `limit`); the frames run.
  int FramesUntil(size_t count, int limit = 50) {
    int frames = 0;
    while (receiver->got.size() < count && frames < limit) frames += eng().RunFrames(1);
    return frames;
  }
  std::shared_ptr<Receiver> receiver;
  AndroidJavaObject activity;
};

Json Parse(const std::string& text) { return Json::parse(text); }

}  // namespace

TEST_F(SdkActivityTest, DefaultLoginAndPaymentSucceedAfterTheShortDelay) {
  Post("Login");
  Post("Pay", {std::string(R"({"money":"6","item":"gem"})")});
  EXPECT_EQ(FramesUntil(2), SdkActivity::kDefaultDelayFrames);
  ASSERT_EQ(receiver->got.size(), 2u);
  EXPECT_EQ(receiver->got[0].first, "LoginCallBack");
  const Json login = Parse(receiver->got[0].second);
  EXPECT_EQ(login["status"], "1");
  EXPECT_TRUE(std::string(login["token"]).size() == 32) << "a token is made up for each login";
  std::vector<std::string> members;
  for (auto& [k, v] : login.items()) members.push_back(k);
  EXPECT_EQ(members, (std::vector<std::string>{"memo", "status", "game", "adult", "type", "channelNo", "timestamp",
                                               "statusCode", "isGuest", "token", "nickName", "userId", "userName",
                                               "bind", "registTime"}));
  const Json pay = Parse(receiver->got[1].second);
  EXPECT_EQ(pay["status"], "1");
  EXPECT_EQ(pay["money"], "6") << "the amount of the order";
  EXPECT_EQ(pay.size(), 12u);
  for (const auto& entry : Log::Entries())
    EXPECT_EQ(entry.text.find(std::string(login["token"])), std::string::npos) << entry.text;
}

TEST_F(SdkActivityTest, ScenarioAnswersComeInOrderWithTheirDelaysThenTheDefault) {
  SdkActivity::SetScenario(Json::parse(R"({
    "answers": {
      "Login": [
        {"answer": "success", "delay": 4, "payload": {"token": "t-from-scenario", "extra": "x"}},
        {"answer": "none"},
        {"answer": "raw", "payload": "not json at all", "delay": 0}
      ],
      "Pay": [{"answer": "failure", "delay": 1}, {"answer": "cancel", "delay": 1}]
    }
  })"));
  Post("Login");
  EXPECT_EQ(eng().RunFrames(3), 3);
  EXPECT_TRUE(receiver->got.empty()) << "a delay of 4 frames";
  eng().RunFrames(1);
  ASSERT_EQ(receiver->got.size(), 1u);
  const Json first = Parse(receiver->got[0].second);
  EXPECT_EQ(first["token"], "t-from-scenario");
  EXPECT_EQ(first.back(), "x") << "members the payload lacks are appended";

  Post("Login");  // none: nothing ever comes
  eng().RunFrames(10);
  EXPECT_EQ(receiver->got.size(), 1u);
  EXPECT_EQ(DelayedMessageCount(), 0u);

  Post("Login");
  eng().RunFrames(1);
  ASSERT_EQ(receiver->got.size(), 2u);
  EXPECT_EQ(receiver->got[1].second, "not json at all") << "a raw payload goes out as it is";

  Post("Pay", {std::string("order")});
  Post("Pay", {std::string("order")});
  eng().RunFrames(1);
  ASSERT_EQ(receiver->got.size(), 4u);
  EXPECT_EQ(Parse(receiver->got[2].second)["status"], "0");
  EXPECT_EQ(Parse(receiver->got[3].second)["status"], "2");

  Post("Login");  // the scenario's answers are used up: the default
  FramesUntil(5);
  EXPECT_EQ(Parse(receiver->got[4].second)["status"], "1");
}

TEST_F(SdkActivityTest, CallbackNamesFollowTheMethod) {
  Post("Start", {std::string("plug"), std::string("param"), std::string("MyCallBack")});
  Post("ShowPermissionTip", {std::string("param"), std::string("StartCallBack")});
  Post("Quit");
  Post("Logout");
  Post("EventReport", {std::string("p"), std::string("k"), std::string("v")});  // no answer by default
  FramesUntil(4);
  eng().RunFrames(3);
  std::vector<std::string> names;
  for (auto& [name, data] : receiver->got) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"MyCallBack", "StartCallBack", "QuitCallBack", "LogoutCallBack"}));
  EXPECT_EQ(receiver->got[2].second, R"({"status":"1"})");
}

TEST_F(SdkActivityTest, PropertiesAndDeviceInfoAreDirectAndFollowTheScenario) {
  SdkActivity::SetScenario(Json::parse(R"({"properties": {"exitGame": "1", "imei": null}, "deviceInfo": "dev"})"));
  EXPECT_EQ(activity.Call<std::string>("GetProperties", "exitGame"), "1");
  EXPECT_EQ(activity.Call<std::string>("GetProperties", "osVer"), "13") << "unnamed properties keep their default";
  EXPECT_THROW(activity.Call<std::string>("GetProperties", "imei"), JavaException);
  EXPECT_EQ(activity.Call<std::string>("GetDeviceInfo"), "dev");
  EXPECT_EQ(activity.Call<std::string>("GetDeviceInfo", "utf-8"), "dev");
  Engine::Reset();  // a reset ends the scenario
  Application::SetPlatform(RuntimePlatform::Android);
  AndroidJavaObject fresh(JavaRegistry::CurrentActivity());
  EXPECT_EQ(fresh.Call<std::string>("GetProperties", "exitGame"), "0");
}

TEST_F(SdkActivityTest, WrongFormsAndWrongThreadsThrowLikeJava) {
  struct Case {
    const char* method;
    Args args;
    const char* error;
  };
  const Case cases[] = {
      {"Login", {}, "CalledFromWrongThreadException"},  // posted methods belong on the UI thread
      {"Login", {std::string("x")}, "NoSuchMethodError"},
      {"Helper", {std::string(""), std::string("")}, "NoSuchMethodError"},
      {"Pay", {int32_t{5}}, "NoSuchMethodError"},
      {"GetProperties", {}, "NoSuchMethodError"},
      {"GetDeviceInfo", {std::string("a"), std::string("b")}, "NoSuchMethodError"},
  };
  for (const auto& c : cases) {
    try {
      activity.CallWithArgs(c.method, c.args);
      ADD_FAILURE() << c.method << " did not throw";
    } catch (const JavaException& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.method << ": " << e.what();
    }
  }
  // On the UI thread a Java error ends the work there; the host never hears of it.
  Post("Helper", {std::string("")});
  EXPECT_TRUE(Log::Contains(LogLevel::Warning, "NoSuchMethodError"));
  eng().RunFrames(5);
  EXPECT_TRUE(receiver->got.empty());
}

TEST_F(SdkActivityTest, BadScenariosAreRejectedWithTheEntryNamedAndTheOldOneKept) {
  SdkActivity::SetScenario(Json::parse(R"({"deviceInfo": "kept"})"));
  struct Case {
    const char* doc;
    const char* message;
  };
  const Case cases[] = {
      {"[]", "must be a JSON object"},
      {R"({"answer": {}})", "unknown member"},
      {R"({"answers": {"Jump": []}})", "answers.Jump: no such SDK method"},
      {R"({"answers": {"AccountCenter": [{"answer": "success"}]}})", "gives no answer"},
      {R"({"answers": {"Login": {}}})", "must be an array"},
      {R"({"answers": {"Login": [{"answer": "maybe"}]}})", "answers.Login[0]: unknown answer \"maybe\""},
      {R"({"answers": {"Login": [{"answer": "success", "delay": -1}]}})", "\"delay\""},
      {R"({"answers": {"Login": [{"answer": "success", "delay": 1.5}]}})", "\"delay\""},
      {R"({"answers": {"Login": [{"answer": "raw"}]}})", "needs a text \"payload\""},
      {R"({"answers": {"Login": [{"answer": "success", "payload": {"token": 5}}]}})", "member \"token\""},
      {R"({"answers": {"Login": [{"answer": "none", "payload": {}}]}})", "no payload"},
      {R"({"answers": {"Login": [{"answer": "success", "dealy": 1}]}})", "unknown member \"dealy\""},
      {R"({"properties": {"colour": "red"}})", "properties.colour: no such property"},
      {R"({"properties": {"game": 1}})", "a text or null"},
      {R"({"deviceInfo": 1})", "deviceInfo: must be a text"},
  };
  for (const auto& c : cases) {
    try {
      SdkActivity::SetScenario(Json::parse(c.doc));
      ADD_FAILURE() << c.doc << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.doc << ": " << e.what();
    }
  }
  EXPECT_EQ(activity.Call<std::string>("GetDeviceInfo"), "kept");
}

TEST_F(SdkActivityTest, AResetStopsTheUiThreadAndDropsWaitingAnswers) {
  SdkActivity::SetScenario(Json::parse(R"({"answers": {"Login": [{"answer": "success", "delay": 100}]}})"));
  Post("Login");
  EXPECT_EQ(DelayedMessageCount(), 1u);
  Engine::Reset();
  EXPECT_EQ(DelayedMessageCount(), 0u);
}
