// The Android adapter against the SDK activity's published methods: every method name,
// argument count and way (posted through runOnUiThread, or direct) that the adapter
// uses is one of the activity's, and together they cover all of them.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/Log.h"
#include "engine/Engine.h"
#include "engine/platform/Application.h"
#include "engine/platform/Java.h"
#include "engine/platform/UiThread.h"
#include "sdk/HarborSdkAndroid.h"

using namespace engine;
using namespace engine::java;
using GameHost::HarborSdkAndroid;
using GameHost::PropEnum;

namespace {

// Runs the Android adapter against recorded Java calls and compares what reaches the SDK activity
// with a table of allowed forms. CallsOf clears the record, runs one operation, waits for the UI
// thread and turns the entries into method, arguments and way, where a way is either posted
// through runOnUiThread or direct. The other tests look at the handlers that an operation stores
// and at an adapter that has no activity. Platform, log and call record are shared by the process,
// so the fixture resets the engine on both sides of a test.
enum class Way { Posted, Direct };
using Form = std::tuple<std::string, size_t, Way>;  // method, argument count, way

// The activity's SDK methods and their argument forms.
const std::set<Form> kActivityForms = {
    {"Login", 0, Way::Posted},         {"QQLogin", 0, Way::Posted},          {"WxLogin", 0, Way::Posted},
    {"Logout", 0, Way::Posted},        {"Quit", 0, Way::Posted},             {"Pay", 1, Way::Posted},
    {"AccountCenter", 0, Way::Posted}, {"SwitchAccount", 0, Way::Posted},    {"ShowHelpPage", 0, Way::Posted},
    {"QuitGame", 0, Way::Posted},      {"LevelUpReport", 0, Way::Posted},    {"Helper", 3, Way::Posted},
    {"CreateRoleReport", 1, Way::Posted}, {"LoginReport", 1, Way::Posted},   {"EventReport", 3, Way::Posted},
    {"ShowWebView", 1, Way::Posted},   {"Start", 3, Way::Posted},            {"GetChannelExtInfo", 3, Way::Posted},
    {"ShowPermissionTip", 2, Way::Posted}, {"GetDeviceInfo", 0, Way::Direct}, {"GetDeviceInfo", 1, Way::Direct},
    {"GetProperties", 1, Way::Direct},
};

class AndroidAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    Log::ClearEntries();
    Log::SetEchoToStderr(false);
    // The platform is set after the reset, which would undo it, and before Init, which needs Java
    // interop.
    Application::SetPlatform(RuntimePlatform::Android);
    sdk.Init();
    JavaRegistry::ClearCalls();
  }
  void TearDown() override {
    Engine::Reset();
    Log::SetEchoToStderr(true);
  }
  // The activity calls that `op` made, after the UI thread has run them: method, string
  // arguments, and whether it went through runOnUiThread.
  struct Seen {
    std::string method;
    std::vector<std::string> args;
    Way way;
  };
  // Meant for an operation that makes one activity call at a time. If two were posted before the
  // UI thread ran either, the record could hold both posts first, and only the first call would
  // then be marked as posted.
  std::vector<Seen> CallsOf(const std::function<void()>& op) {
    JavaRegistry::ClearCalls();
    op();
    // A posted call is recorded when the UI thread runs it, so without the wait the record could
    // still lack it.
    UiThread::WaitIdle();
    std::vector<Seen> out;
    // Remembers that the entry before was a post. For example runOnUiThread then Login gives Login
    // as Posted, while a lone GetDeviceInfo stays Direct. The flag is cleared after each call it
    // has marked.
    bool posted = false;
    for (const auto& c : JavaRegistry::Calls()) {
      if (c.className != kActivityClass) continue;
      if (c.member == "runOnUiThread") {
        posted = true;
        continue;
      }
      out.push_back({c.member, c.args, posted ? Way::Posted : Way::Direct});
      posted = false;
    }
    return out;
  }
  HarborSdkAndroid sdk;
};

}  // namespace

TEST_F(AndroidAdapterTest, MethodNamesAndArgumentCountsMatchTheActivity) {
  auto ignore = [](const std::string&) {};
  // One entry for each form in the table, with GetDeviceInfo present both with and without its
  // argument. A new form needs an entry here too, or the final comparison fails.
  const std::vector<std::function<void()>> operations = {
      [&] { sdk.Login(ignore); },
      [&] { sdk.QQLogin(ignore); },
      [&] { sdk.WxLogin(ignore); },
      [&] { sdk.Pay("order", ignore); },
      [&] { sdk.Logout(ignore); },
      [&] { sdk.Quit(ignore); },
      [&] { sdk.AccountCenter(); },
      [&] { sdk.SwitchAccount(); },
      [&] { sdk.Helper(); },
      [&] { sdk.ShowHelpPage(); },
      [&] { sdk.CreateRoleReport("role"); },
      [&] { sdk.LevelUpReport("level"); },
      [&] { sdk.LoginReport("report"); },
      [&] { sdk.EventReport("plug", "key", "value"); },
      [&] { sdk.ShowWebView("page"); },
      [&] { sdk.Start("plug", "param", "StartCallBack"); },
      [&] { sdk.ShowPermissionTip("param", "TipCallBack"); },
      [&] { sdk.GetChannelExtInfo("plug", "param", "ExtCallBack"); },
      [&] { sdk.QuitGame(); },
      [&] { sdk.GetDeviceInfo("utf-8"); },
      [&] { sdk.GetDeviceInfo(); },
      [&] { sdk.GetProperties(PropEnum::exitGame); },
  };
  std::set<Form> used;
  for (const auto& op : operations) {
    for (const auto& seen : CallsOf(op)) {
      Form form{seen.method, seen.args.size(), seen.way};
      EXPECT_TRUE(kActivityForms.count(form)) << seen.method << " with " << seen.args.size() << " arguments, "
                                              << (seen.way == Way::Posted ? "posted" : "direct");
      // Recorded texts carry their quotes, so even an empty text is two characters long and
      // front() has something to read.
      for (const auto& a : seen.args) EXPECT_EQ(a.front(), '"') << seen.method << ": every argument is a text";
      used.insert(form);
    }
  }
  // The check in the loop catches a call that the activity does not have; this comparison also
  // catches an activity method that no operation used.
  EXPECT_EQ(used, kActivityForms);
  for (const auto& e : Log::Entries()) EXPECT_EQ(e.text.find("Exception"), std::string::npos) << e.text;
  for (const auto& e : Log::Entries()) EXPECT_EQ(e.text.find("Error"), std::string::npos) << e.text;
}

TEST_F(AndroidAdapterTest, ArgumentsAreThoseOfTheOperation) {
  struct Case {
    const char* what;
    std::function<void(HarborSdkAndroid&)> op;
    std::string method;
    std::vector<std::string> args;
  };
  // The expected arguments include the quotes of the record. Helper takes nothing but sends three
  // empty texts, and LevelUpReport takes data but sends none.
  const std::vector<Case> cases = {
      {"helper", [](auto& s) { s.Helper(); }, "Helper", {"\"\"", "\"\"", "\"\""}},
      {"level up drops its data", [](auto& s) { s.LevelUpReport("{\"level\":9}"); }, "LevelUpReport", {}},
      {"pay", [](auto& s) { s.Pay("o-1", nullptr); }, "Pay", {"\"o-1\""}},
      {"event", [](auto& s) { s.EventReport("p", "k", "v"); }, "EventReport", {"\"p\"", "\"k\"", "\"v\""}},
  };
  for (const auto& c : cases) {
    auto seen = CallsOf([&] { c.op(sdk); });
    // Stops here on a wrong count, because the next lines read the first element.
    ASSERT_EQ(seen.size(), 1u) << c.what;
    EXPECT_EQ(seen[0].method, c.method) << c.what;
    EXPECT_EQ(seen[0].args, c.args) << c.what;
  }
  for (const auto& [name, value] : GameHost::kPropEnumEntries) {
    // The value is copied under a new name because C++17 does not let a lambda capture a
    // structured binding.
    auto seen = CallsOf([&, v = value] { sdk.GetProperties(v); });
    ASSERT_EQ(seen.size(), 1u);
    // The activity receives the enumerator's name as a text, not its number.
    EXPECT_EQ(seen[0].args, std::vector<std::string>{"\"" + std::string(name) + "\""}) << "asked by name";
  }
}

TEST_F(AndroidAdapterTest, AHandlerIsStoredBeforeTheCallAndTheLastOneWins) {
  std::string seen;
  sdk.Login([&](const std::string& p) { seen += "first:" + p; });
  // The second handler replaces the first and does not join it; otherwise the text would be
  // "first:xsecond:x".
  sdk.Login([&](const std::string& p) { seen += "second:" + p; });
  sdk.loginEvent.Invoke("x");
  EXPECT_EQ(seen, "second:x");
  // Handlers are kept per operation, so the logins leave the pay event without one.
  EXPECT_FALSE(sdk.payEvent.HasHandler());
  sdk.Pay("o", [&](const std::string&) {});
  // Checked without waiting for the UI thread: the handler is already in place when Pay returns.
  EXPECT_TRUE(sdk.payEvent.HasHandler());
}

TEST_F(AndroidAdapterTest, WithoutAnActivityCallsAreLoggedAndGiveNothing) {
  HarborSdkAndroid bare;  // never initialised: no activity
  bool answered = false;
  bare.Login([&](const std::string&) { answered = true; });
  EXPECT_TRUE(Log::Contains(LogLevel::Info, "runOnUiThread on a null object"));
  // The direct calls have no activity to ask and return no value; they do not throw.
  EXPECT_EQ(bare.GetProperties(PropEnum::exitGame), std::nullopt);
  EXPECT_EQ(bare.GetDeviceInfo("x"), std::nullopt);
  // Gives a late answer its chance, first on the UI thread and then over five frames, before the
  // handler is checked.
  UiThread::WaitIdle();
  Engine::Instance().RunFrames(5);
  EXPECT_FALSE(answered);

  // Here Init does run, but on a platform without Java interop. The log still holds the entries
  // from above, so the check looks for a different message.
  Application::SetPlatform(RuntimePlatform::Desktop);
  HarborSdkAndroid desktop;
  desktop.Init();
  EXPECT_TRUE(Log::Contains(LogLevel::Info, "Java interop is not available"));
  EXPECT_EQ(desktop.GetProperties(PropEnum::game), std::nullopt);
}
