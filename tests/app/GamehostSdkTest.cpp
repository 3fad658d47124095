// The publisher SDK through the gamehost executable: a scenario file on the emulated
// phone, unsolicited SDK events from the events file, the default adapter on the
// desktop, and the scenario's login token in no log line and no file.
#include <gtest/gtest.h>

#include "support/Command.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "util/Util.h"

namespace fs = std::filesystem;

namespace {

// The test's own token: it must not show up anywhere but in the scripts' hands.
const char* kToken = "7e57c0de7e57c0de7e57c0de7e57c0de";
// The JSON is spliced around kToken so that the token has one definition. The same bytes go into
// the scenario and into the md5 the test expects, so a changed key order or an added space on the
// way to the scripts would show as a different hash.
const std::string kLoginPayload =
    std::string(R"({"memo":"ok","status":"1","game":"g","adult":"1","type":"","channelNo":"1","timestamp":"1",)") +
    R"("statusCode":"0","isGuest":"0","token":")" + kToken +
    R"(","nickName":"","userId":"u-7","userName":"","bind":"1","registTime":"1"})";

// Each callback starts the next step, so one run walks the whole chain: Main logs in, the login
// answer pays for order-1, the first pay answer pays for order-2, the second starts the plug, and
// the start answer reads the properties and goes through Helper, HelperUnLogin, Quit and Logout.
// The login payload is printed only as its md5, because printing it would itself put the token in
// the output. A kind without a branch of its own, here the unsolicited LogoutCallBack, lands in
// the last else.
const char* kPhoneScripts = R"lua(
GameLogic = {}
local sdk, pays = nil, 0
local names = {"channelType", "game", "mac", "imei", "osVer", "terminInfo", "media", "exitGame"}
function GameLogic.LogoutGame() print("script: LogoutGame") end
function GameLogic.OnApplicationFocus(focus) print("script: still running") end
function GameLogic.SDKCallBack(kind, payload)
  if kind == "LoginCallBack" then
    print("script: login md5 " .. GameHost.Util.md5(payload))
    sdk:Pay("order-1")
  elseif kind == "PayCallBack" then
    pays = pays + 1
    print("script: pay status " .. payload:match('"status":"(%d)"'))
    if pays == 1 then sdk:Pay("order-2") else sdk:PlugStart("plug", "param") end
  elseif kind == "StartCallBack" then
    print("script: start " .. payload)
    for _, name in ipairs(names) do print("script: prop " .. name .. "=" .. sdk:GetProperties(PropEnum[name])) end
    sdk:Helper()
    sdk:HelperUnLogin()
    sdk:Quit()
    print("script: quit returned")
    sdk:Logout()
  else
    print("script: " .. kind .. " " .. payload)
  end
end
function Main()
  sdk = GameHost.SDKManager.Instance
  sdk:Login()
end
)lua";

// Gives each test its own temporary directory, with the game under app and the run's files under
// data. A test first writes its scripts and settings, then calls Run, and only then looks at the
// output or the data files.
class GamehostSdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random suffix keeps test processes running at the same time out of each other's
    // directories.
    root_ = fs::temp_directory_path() / ("gh_sdk_" + std::to_string(rd()));
    fs::create_directories(root_ / "app" / "Lua");
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const std::string& relative, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before Run
    // starts the executable. The parent directory must exist already; SetUp makes only app/Lua.
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  testsupport::CommandResult Run(const std::string& args) {
    // Standard error is merged into the output, so the searches, including those for the token,
    // cover both streams.
    return testsupport::RunCommand(std::string(GH_BINARY_DIR) + "/gamehost run --app " + (root_ / "app").string() +
                                   " --data " + (root_ / "data").string() + " " + args + " 2>&1");
  }
  // Files below the data directory that contain `text`.
  std::vector<std::string> DataFilesContaining(const std::string& text) {
    std::vector<std::string> found;
    // The iterator throws when the directory is missing, so this is for use after a Run that
    // created data.
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "data")) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (content.find(text) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
  }
  fs::path root_;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count too: "aa" is
  // found twice in "aaa", at 0 and at 1.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(GamehostSdkTest, ThePhoneAnswersAsTheScenarioSays) {
  Write("app/Lua/Main.lua", kPhoneScripts);
  // The login payload is inserted as a bare JSON object, not as a quoted string. Pay lists two
  // answers, used up in order by the script's two calls: the failure gives status 0 and the cancel
  // status 2.
  Write("sdk.json", R"({
    "answers": {
      "Login": [{"answer": "success", "delay": 30, "payload": )" + kLoginPayload + R"(}],
      "Pay": [{"answer": "failure"}, {"answer": "cancel", "delay": 1}],
      "Start": [{"answer": "raw", "payload": "started-raw"}],
      "Logout": [{"answer": "none"}]
    },
    "properties": {"channelType": "ch", "game": "gm", "mac": "ma", "imei": "im", "osVer": "os",
                   "terminInfo": "te", "media": "me", "exitGame": "1"}
  })");
  // A logout from the account centre before the scripts ever logged out, and a late
  // event that shows the game still runs after the logout that is never answered.
  Write("events.json", R"([
    {"frame": 20, "event": "sendMessage", "target": "HarborSdk", "method": "LogoutCallBack", "arg": "{\"status\":\"1\"}"},
    {"frame": 45, "event": "focus", "value": true}
  ])");
  // The script never quits by itself, so the frame limit ends the run; 50 leaves room for the
  // focus event at frame 45.
  auto r = Run("--platform android --sdk " + (root_ / "sdk.json").string() + " --events " +
               (root_ / "events.json").string() + " --frames 50");
  const std::string& out = r.output;
  EXPECT_EQ(r.exitCode, 0) << out;
  const auto logoutGame = out.find("script: LogoutGame"), unsolicited = out.find(R"(script: LogoutCallBack {"status":"1"})"),
             login = out.find("script: login md5 " + GameHost::Util::md5(kLoginPayload));
  // These checks must come before the comparisons: npos is the largest size_t, so a missing login
  // line would otherwise pass as coming last.
  ASSERT_NE(logoutGame, std::string::npos) << out;
  ASSERT_NE(unsolicited, std::string::npos) << out;
  ASSERT_NE(login, std::string::npos) << "the scenario's payload reaches the scripts unchanged\n" << out;
  // For a logout the scripts did not ask for, LogoutGame has to run before the callback is handed
  // over, and both before the delayed login answer.
  EXPECT_LT(logoutGame, unsolicited);
  EXPECT_LT(unsolicited, login);
  EXPECT_NE(out.find("script: pay status 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("script: pay status 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("script: start started-raw"), std::string::npos) << out;
  EXPECT_NE(out.find("StartCallBack started-raw"), std::string::npos) << "logged by the callback object";
  // The newline added to each search pins the whole value: "game=gm" must end there, so a longer
  // value would not match.
  for (const char* prop : {"channelType=ch", "game=gm", "mac=ma", "imei=im", "osVer=os", "terminInfo=te",
                           "media=me", "exitGame=1"})
    EXPECT_NE(out.find(std::string("script: prop ") + prop + "\n"), std::string::npos) << prop << "\n" << out;
  // Helper and HelperUnLogin are both expected to end in the same activity call, hence two lines.
  EXPECT_EQ(Count(out, "SDK activity: Helper called"), 2u) << out;
  EXPECT_NE(out.find("script: quit returned"), std::string::npos) << out;
  EXPECT_EQ(out.find("SDK activity: Quit called"), std::string::npos) << "exitGame is 1: no quit call";
  EXPECT_EQ(out.find("QuitCallBack"), std::string::npos) << out;
  EXPECT_NE(out.find("SDK activity: Logout gives no answer"), std::string::npos) << out;
  EXPECT_GT(out.find("script: still running"), out.find("SDK activity: Logout called")) << out;
  // The one call belongs to the unsolicited logout; the script's own Logout gets no answer and
  // must not add a second.
  EXPECT_EQ(Count(out, "script: LogoutGame"), 1u);

  EXPECT_EQ(out.find(kToken), std::string::npos) << "no log line carries the token";
  EXPECT_TRUE(DataFilesContaining(kToken).empty());
}

// Runs without --platform and --sdk, so nothing scripted supplies the answers. The login answer
// triggers Pay, and the pay answer quits the game; the 30 frames only bound a run in which a
// callback fails to come.
TEST_F(GamehostSdkTest, OnTheDesktopTheDefaultAdapterAnswersLoginAndPay) {
  Write("app/Lua/Main.lua", R"lua(
GameLogic = {}
function GameLogic.SDKCallBack(kind, payload)
  print("script: " .. kind .. " status " .. payload:match('"status":"(%d)"'))
  if kind == "LoginCallBack" then GameHost.SDKManager.Instance:Pay("order") else GameHost.Util.QuitGame() end
end
function Main() GameHost.SDKManager.Instance:Login() end
)lua");
  Write("app/settings.json", R"({"sdkTestToken": "abcdefabcdefabcdefabcdefabcdefab"})");
  auto r = Run("--frames 30");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("script: LoginCallBack status 1\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("script: PayCallBack status 1\n"), std::string::npos) << r.output;
  // Searching for the first 18 of the token's 32 characters also catches a copy that was cut
  // short.
  EXPECT_EQ(r.output.find("abcdefabcdefabcdef"), std::string::npos) << r.output;
  EXPECT_TRUE(DataFilesContaining("abcdefabcdefabcdef").empty());
}
