// SDKManager from the scripts, on the emulated phone (Android adapter, SDK activity on
// the UI thread) and on the desktop (the default adapter), with the callback object.
#include "support/HostFixture.h"

#include <nlohmann/json.hpp>

#include "engine/scene/SendMessage.h"
#include "engine/platform/Java.h"
#include "engine/platform/JavaMessages.h"
#include "engine/platform/SdkActivity.h"
#include "engine/platform/UiThread.h"
#include "sdk/HarborSdk.h"
#include "sdk/HarborSdkCallBack.h"
#include "sdk/HarborSdkDefault.h"
#include "sdk/SDKManager.h"

using engine::java::JavaRegistry;
using engine::java::SdkActivity;
using engine::java::UiThread;

namespace {

// Scripts call the facade in Lua, and each result that comes back is appended by the stub to
// `calls` as kind=payload, which the tests compare as one joined string. On Android a call goes
// through the UI thread to SdkActivity, whose JSON scenario picks the answer and its delay in
// frames, so a test must settle both the thread and the frames before checking. On the desktop the
// default adapter answers within the call and needs no settling. Several tests send messages
// straight to the HarborSdk object to imitate results that no script asked for.
const char* kScripts = R"(
calls = {}
GameLogic = {}
function GameLogic.SDKCallBack(kind, payload) calls[#calls + 1] = kind .. "=" .. payload end
function GameLogic.LogoutGame() calls[#calls + 1] = "LogoutGame" end
function Main() end
)";

class SdkManagerTest : public testsupport::HostFixture {
 protected:
  // Platform, Java classes and scenario must be in place before Boot, because the boot creates the
  // facade and on Android that already takes the activity. A null scenario leaves the activity on
  // its default answers.
  void BootOn(engine::RuntimePlatform platform, const char* scenario = nullptr) {
    engine::Application::SetPlatform(platform);
    SdkActivity::InstallJavaClasses();
    if (scenario) SdkActivity::SetScenario(nlohmann::ordered_json::parse(scenario));
    WriteScript("Main.lua", kScripts);
    Boot();
  }
  // Runs `code` with `sdk` bound to the facade.
  void Sdk(const std::string& code) { Run("local sdk = GameHost.SDKManager.Instance\n" + code); }
  // Lets the UI thread run what was posted, then runs frames (answers come after their delay).
  void Settle(int frames = SdkActivity::kDefaultDelayFrames + 1) {
    // Waiting comes before the frames: an answer posted late by the UI thread would otherwise miss
    // frames that its delay needs.
    UiThread::WaitIdle();
    RunFrames(frames);
  }
  std::string Calls() { return Eval<std::string>("table.concat(calls, '|')"); }
  // Activity methods called since the last ClearCalls, with their arguments.
  static std::vector<std::string> ActivityCalls() {
    std::vector<std::string> out;
    for (const auto& c : JavaRegistry::Calls()) {
      // Thread hops and property reads are left out, so the list holds only SDK actions. Quitting,
      // for example, reads exitGame first, yet the expected list is just "Quit".
      if (c.className != engine::java::kActivityClass || c.member == "runOnUiThread" ||
          c.member == "GetProperties")
        continue;
      std::string line = c.member;
      for (const auto& a : c.args) line += " " + a;
      out.push_back(line);
    }
    return out;
  }
};

}  // namespace

// A complete login payload, as a scenario gives it (the token is the test's own).
const char* kLoginPayload =
    R"({"memo":"ok","status":"1","game":"g1","adult":"1","type":"","channelNo":"7","timestamp":"1700000000",)"
    R"("statusCode":"0","isGuest":"0","token":"5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e","nickName":"n","userId":"u-1",)"
    R"("userName":"","bind":"1","registTime":"1700000000"})";

TEST_F(SdkManagerTest, AndroidLoginReachesTheScriptsUnchangedAndTheTokenIsNeverLogged) {
  const std::string scenario =
      std::string(R"({"answers": {"Login": [{"answer": "success", "delay": 3, "payload": )") + kLoginPayload + "}]}}";
  BootOn(engine::RuntimePlatform::Android, scenario.c_str());
  Sdk("sdk:Login()");
  // With a delay of 3, two frames must deliver nothing and the third must deliver the payload.
  Settle(2);
  EXPECT_EQ(Calls(), "") << "not before its delay";
  RunFrames(1);
  EXPECT_EQ(Calls(), std::string("LoginCallBack=") + kLoginPayload);
  EXPECT_TRUE(Logged("SDK LoginCallBack arrived"));
  // The token repeats this eight-character group, so the search also catches a log line holding
  // only part of it.
  for (const auto& e : engine::Log::Entries()) EXPECT_EQ(e.text.find("5ca1ab1e"), std::string::npos) << e.text;
}

TEST_F(SdkManagerTest, FailedAndCancelledPaymentsReachTheScripts) {
  // The answers are used up in order, one for each Pay call: the first fails and the second is
  // cancelled.
  BootOn(engine::RuntimePlatform::Android,
         R"({"answers": {"Pay": [{"answer": "failure"}, {"answer": "cancel", "delay": 1}]}})");
  Sdk("sdk:Pay('order-1')");
  Settle();
  Sdk("sdk:Pay('order-2')");
  Settle();
  const std::string calls = Calls();
  const auto bar = calls.find('|');
  // This has to stop the test, since the substr calls below rely on a real separator position.
  ASSERT_NE(bar, std::string::npos) << calls;
  // "PayCallBack=" has 12 characters, so the first payload starts at index 12 and is bar - 12
  // long. The second record starts just after the bar.
  const auto first = nlohmann::json::parse(calls.substr(std::string("PayCallBack=").size(), bar - 12));
  const auto second = nlohmann::json::parse(calls.substr(bar + 1 + std::string("PayCallBack=").size()));
  EXPECT_EQ(first["status"], "0");
  EXPECT_EQ(second["status"], "2");
  EXPECT_EQ(ActivityCalls(), (std::vector<std::string>{"Pay \"order-1\"", "Pay \"order-2\""}));
}

struct QuitCase {
  // Becomes the suffix of the generated test name, so it must be unique and hold only characters
  // that GoogleTest accepts there, hence "oneAndSpace".
  const char* name;
  // Pasted into the scenario unquoted, so string values bring their own quotes and null stays a
  // JSON null.
  const char* exitGame;  // JSON value of the property
  bool quits;
};

class SdkQuitTest : public SdkManagerTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(SdkQuitTest, QuitIsSkippedExactlyWhenExitGameIsOne) {
  const std::string scenario = std::string(R"({"properties": {"exitGame": )") + GetParam().exitGame + "}}";
  BootOn(engine::RuntimePlatform::Android, scenario.c_str());
  // Drops calls recorded during the boot, leaving only what Quit causes.
  JavaRegistry::ClearCalls();
  Sdk("sdk:Quit()");
  Settle();
  if (GetParam().quits) {
    EXPECT_EQ(ActivityCalls(), std::vector<std::string>{"Quit"});
    EXPECT_EQ(Calls(), R"(QuitCallBack={"status":"1"})");
  } else {
    EXPECT_TRUE(ActivityCalls().empty());
    EXPECT_EQ(Calls(), "");
  }
}

// Only the exact string "1" suppresses the call. "1 " with its trailing space, an empty string and
// an unavailable property all still quit.
INSTANTIATE_TEST_SUITE_P(Cases, SdkQuitTest,
                         ::testing::Values(QuitCase{"one", "\"1\"", false}, QuitCase{"zero", "\"0\"", true},
                                           QuitCase{"empty", "\"\"", true}, QuitCase{"oneAndSpace", "\"1 \"", true},
                                           QuitCase{"unavailable", "null", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdkManagerTest, PlugStartAnswersAsStartCallBack) {
  BootOn(engine::RuntimePlatform::Android,
         R"({"answers": {"Start": [{"answer": "raw", "payload": "started:plug"}]}})");
  JavaRegistry::ClearCalls();
  Sdk("sdk:PlugStart('plug', 'param')");
  Settle();
  // The script passes two arguments; the third, the name of the callback to answer on, is added on
  // the way to the activity.
  EXPECT_EQ(ActivityCalls(), std::vector<std::string>{R"(Start "plug" "param" "StartCallBack")"});
  EXPECT_EQ(Calls(), "StartCallBack=started:plug");
  EXPECT_TRUE(Logged("StartCallBack started:plug"));
}

TEST_F(SdkManagerTest, HelperAndHelperUnLoginMakeTheSameCall) {
  BootOn(engine::RuntimePlatform::Android);
  JavaRegistry::ClearCalls();
  Sdk("sdk:Helper()");
  // No frames are needed, because only the recorded calls are compared and not their answers.
  UiThread::WaitIdle();
  const auto helper = ActivityCalls();
  JavaRegistry::ClearCalls();
  Sdk("sdk:HelperUnLogin()");
  UiThread::WaitIdle();
  EXPECT_EQ(ActivityCalls(), helper);
  EXPECT_EQ(helper, std::vector<std::string>{R"(Helper "" "" "")"});
}

TEST_F(SdkManagerTest, EveryPropertyIsAskedByName) {
  BootOn(engine::RuntimePlatform::Android,
         R"({"properties": {"channelType": "c", "game": "g", "mac": "m", "imei": "i", "osVer": "o",
             "terminInfo": "t", "media": "me", "exitGame": "e"}})");
  // Each property has a different value, so a mixed-up name would show in the joined string.
  // IntToEnum(7) gives exitGame again, which is why the result ends in "e,e".
  EXPECT_EQ(Eval<std::string>(R"((function()
    local sdk, out = GameHost.SDKManager.Instance, {}
    for _, name in ipairs({"channelType", "game", "mac", "imei", "osVer", "terminInfo", "media", "exitGame"}) do
      out[#out + 1] = sdk:GetProperties(PropEnum[name])
    end
    out[#out + 1] = sdk:GetProperties(PropEnum.IntToEnum(7))
    return table.concat(out, ",")
  end)())"),
            "c,g,m,i,o,t,me,e,e");
}

TEST_F(SdkManagerTest, AnAnswerThatNeverComesLeavesTheGameRunning) {
  BootOn(engine::RuntimePlatform::Android, R"({"answers": {"Login": [{"answer": "none"}]}})");
  Sdk("sdk:Login()");
  Settle(30);
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(RunFrames(3), 3);
  Sdk("sdk:Login()");  // the next one gets the default answer
  Settle();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // default payload itself is left open.
  EXPECT_EQ(Calls().rfind("LoginCallBack=", 0), 0u);
}

TEST_F(SdkManagerTest, AnUnsolicitedLogoutCallsLogoutGameUntilTheScriptsLogOutThemselves) {
  // Leaving Logout unanswered means that the only logout results in this test are the two messages
  // sent by hand.
  BootOn(engine::RuntimePlatform::Android, R"({"answers": {"Logout": [{"answer": "none"}]}})");
  engine::SendMessage("HarborSdk", "LogoutCallBack", R"({"status":"1"})");
  RunFrames(1);
  // With no handler stored, the scripts get both LogoutGame and the ordinary callback, in that
  // order.
  EXPECT_EQ(Calls(), R"(LogoutGame|LogoutCallBack={"status":"1"})");
  EXPECT_TRUE(Logged("LogoutEvent object is null"));
  // A fresh table makes the next check show that LogoutGame is no longer called once a handler is
  // stored.
  Run("calls = {}");
  Sdk("sdk:Logout()");  // stores the handler; this logout is never answered
  Settle();
  engine::SendMessage("HarborSdk", "LogoutCallBack", R"({"status":"1","from":"account centre"})");
  RunFrames(1);
  EXPECT_EQ(Calls(), R"(LogoutCallBack={"status":"1","from":"account centre"})");
}

TEST_F(SdkManagerTest, ResultsWithoutAHandlerAreLoggedAndDropped) {
  BootOn(engine::RuntimePlatform::Android);
  // No SDK call is made after the boot, so none of these results has a handler yet. The pairs are
  // spelled out because the names do not follow one pattern: BindIdCallBack, for instance, reports
  // BindIdcardEvent.
  const std::pair<const char*, const char*> cases[] = {
      {"PayCallBack", "PayEvent object is null"},
      {"LoginCallBack", "LoginEvent object is null"},
      {"QuitCallBack", "QuitEvent object is null"},
      {"BindIdCallBack", "BindIdcardEvent object is null"},
      {"DisMisGMContractCallBack", "DismissGMContractEvent object is null"},
      {"DidLocateUserCallBack", "LocateEvent object is null"},
      {"RedeemCallBack", "RedeemEvent object is null"},
  };
  for (const auto& [method, message] : cases) {
    engine::SendMessage("HarborSdk", method, "{}");
    RunFrames(1);
    EXPECT_TRUE(Logged(message)) << method;
  }
  EXPECT_EQ(Calls(), "");
}

TEST_F(SdkManagerTest, AScriptErrorInTheCallbackIsLoggedAndLaterResultsStillArrive) {
  BootOn(engine::RuntimePlatform::Android, R"({"answers": {"Pay": [{"answer": "success", "delay": 1}]}})");
  // Replacing the global function takes effect for later results, which lets the test break the
  // callback and then restore it without a new boot.
  Run("function GameLogic.SDKCallBack(kind, payload) error('boom in ' .. kind) end");
  Sdk("sdk:Pay('o')");
  Settle();
  EXPECT_TRUE(Logged("boom in PayCallBack"));
  Run("function GameLogic.SDKCallBack(kind, payload) calls[#calls + 1] = kind end");
  Sdk("sdk:Pay('o')");
  Settle();
  EXPECT_EQ(Calls(), "PayCallBack");
}

TEST_F(SdkManagerTest, PayloadsThatAreLoggedAreCutAtOneKiB) {
  BootOn(engine::RuntimePlatform::Android);
  const std::string big(5000, 'p');
  // This call is made only to store the pay handler; without it the large payload would be logged
  // as having none and dropped.
  Sdk("sdk:Pay('o')");
  UiThread::WaitIdle();
  // The real answer may be pending or still delayed, so both queues are emptied, after the UI
  // thread is idle and can add nothing more. The large payload is then the first entry in `calls`.
  engine::ClearPendingMessages();
  engine::java::ClearDelayedMessages();
  engine::SendMessage("HarborSdk", "PayCallBack", big);
  RunFrames(1);
  EXPECT_TRUE(Logged(std::string(1024, 'p') + "... (5000 bytes)"));
  // A run of 1025 would mean the cut came too late; together with the check above it fixes the
  // limit at exactly 1024.
  EXPECT_FALSE(Logged(std::string(1025, 'p')));
  // The prefix adds 12 characters to the 5000 of the payload, so the length is 5012.
  EXPECT_EQ(Eval<int>("#calls[1]"), static_cast<int>(std::string("PayCallBack=").size() + big.size()))
      << "the scripts get it whole";
}

// The boot creates the facade; on the phone that takes the activity and makes the
// callback object at once, on the desktop nothing happens until the first call.
TEST_F(SdkManagerTest, TheBootCreatesTheFacadeAndOnThePhoneTheCallbackObject) {
  BootOn(engine::RuntimePlatform::Android);
  EXPECT_TRUE(GameHost::SDKManager::HasInstance());
  EXPECT_NE(engine::GameObject::Find("HarborSdk"), nullptr);
}

TEST_F(SdkManagerTest, OnTheDesktopTheCallbackObjectWaitsForTheFirstCall) {
  BootOn(engine::RuntimePlatform::Desktop);
  EXPECT_TRUE(GameHost::SDKManager::HasInstance());
  EXPECT_EQ(engine::GameObject::Find("HarborSdk"), nullptr);
  // Any facade call would do here; what matters is that it is the first one.
  Sdk("sdk:AccountCenter()");
  EXPECT_NE(engine::GameObject::Find("HarborSdk"), nullptr);
}

TEST_F(SdkManagerTest, TheCallbackObjectIsMadeOnceWithOneComponent) {
  engine::Application::SetPlatform(engine::RuntimePlatform::Android);
  auto bare = engine::GameObject::Create("HarborSdk");  // an object without the component
  GameHost::HarborSdkCallBack::Init();
  GameHost::HarborSdkCallBack::Init();
  // The first Init adds the component to the object that already exists, and the second finds it
  // there and adds nothing.
  EXPECT_EQ(bare->GetComponents<GameHost::HarborSdkCallBack>().size(), 1u);
  EXPECT_EQ(engine::GameObject::Find("HarborSdk"), bare);
}

// On the desktop the default adapter answers inside the call.
TEST_F(SdkManagerTest, DesktopLoginAndPayAreAnsweredAtOnceByTheDefaultAdapter) {
  BootOn(engine::RuntimePlatform::Desktop);
  // The call and the count share one Lua chunk, so no frame can run between them and deliver a
  // late answer.
  EXPECT_EQ(Eval<int>("(function() GameHost.SDKManager.Instance:Login() return #calls end)()"), 1)
      << "answered before Login returns";
  Sdk("sdk:Pay('anything') sdk:Quit() sdk:Logout()");
  // The login result from the previous step is still in `calls`, so it leads the list.
  EXPECT_EQ(Calls(), "LoginCallBack=" + GameHost::HarborSdkDefault::LoginReply() +
                         "|PayCallBack=" + GameHost::HarborSdkDefault::PayReply() + R"(|QuitCallBack={"status":"1"})" +
                         R"(|LogoutCallBack={"status":"1"})");
  // An empty exitGame is not "1", which agrees with Quit having been answered above.
  EXPECT_EQ(Eval<std::string>("GameHost.SDKManager.Instance:GetProperties(PropEnum.exitGame)"), "");
  EXPECT_TRUE(JavaRegistry::Calls().empty()) << "no Java side on the desktop";
}

TEST_F(SdkManagerTest, DefaultRepliesAreCompactOrderedAndTakeTheTestAccountFromSettings) {
  // No boot is needed: the replies are static and read the settings, which the fixture has reset,
  // so these first checks see the built-in values.
  EXPECT_EQ(GameHost::HarborSdkDefault::StatusReply(), R"({"status":"1"})");
  EXPECT_EQ(GameHost::HarborSdkDefault::PayReply(),
            R"({"resultMsg":"充值成功","payNo":"","harborNo":"0000000000000000000000001","channelType":"",)"
            R"("status":"1","ratio":"","resultCode":"","money":"1","provideState":"","payChannelName":"",)"
            R"("extendInfo":"","payChannel":""})");
  // The replies are built at each call, so these settings show in the next one without a restart.
  engine::Settings::Set({{"sdkTestGame", "gm"}, {"sdkTestToken", "fedcba9876543210fedcba9876543210"},
                         {"sdkTestUserId", "acct0042"}, {"sdkTestUserName", "19900000000"},
                         {"sdkTestRegistTime", "1600000000"}, {"sdkTestOrderNo", "1111111111111111111111111"}});
  EXPECT_EQ(GameHost::HarborSdkDefault::LoginReply(),
            R"({"memo":"登录成功","status":"1","game":"gm","adult":"1","type":"","channelNo":"110001",)"
            R"("timestamp":"","statusCode":"0","isGuest":"","token":"fedcba9876543210fedcba9876543210",)"
            R"("nickName":"","userId":"acct0042","userName":"19900000000","bind":"1","registTime":"1600000000"})");
  EXPECT_NE(GameHost::HarborSdkDefault::PayReply().find("1111111111111111111111111"), std::string::npos);
  // A login through the desktop facade logs neither the configured token nor the payload.
  BootOn(engine::RuntimePlatform::Desktop);
  // The settings made above survive the boot, so this login carries the configured token and the
  // log search has something real to look for.
  Sdk("sdk:Login()");
  for (const auto& e : engine::Log::Entries())
    EXPECT_EQ(e.text.find("fedcba9876543210"), std::string::npos) << e.text;
}
