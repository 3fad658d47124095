// The gamehost executable as a user runs it: exit codes, one-line errors, events
// replayed into the scripts, Lua print on standard output.
#include <gtest/gtest.h>

#include "support/Command.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/EventReplay.h"

namespace fs = std::filesystem;

namespace {

// Standard output and standard error together.
testsupport::CommandResult RunGamehost(const std::string& args) {
  // The text goes to a shell, so args can hold several options but its paths must not need
  // quoting. The redirection comes last and covers the whole command. There is no time limit here,
  // so callers pass --frames to keep the run bounded.
  return testsupport::RunCommand(std::string(GH_BINARY_DIR) + "/gamehost " + args + " 2>&1");
}

// Gives each test its own scratch tree: app is the folder gamehost runs from, and data is handed
// over as --data without being created here.
class GamehostCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random suffix keeps tests that run at the same time out of each other's files.
    root_ = fs::temp_directory_path() / ("gh_cmd_" + std::to_string(rd()));
    fs::create_directories(root_ / "app" / "Lua");
  }
  // Also runs after a failed ASSERT in the test body, so an early return leaves no scratch folder
  // behind.
  void TearDown() override { fs::remove_all(root_); }
  // Replaces a file that already exists, which lets a loop reuse one name for several inputs.
  void Write(const fs::path& relative, const std::string& text) {
    // An ofstream creates no folders, so the parents have to exist before it opens the file.
    fs::create_directories((root_ / relative).parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a gamehost started afterwards reads it.
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  std::string App() const { return (root_ / "app").string(); }
  std::string Data() const { return (root_ / "data").string(); }
  // Only builds the name. Nothing is created, so tests also use it for paths that have to be
  // missing.
  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
  fs::path root_;
};

// Each callback prints its own marker. "main ran" serves both ways: its presence shows that the
// scripts started, its absence that gamehost refused before running them.
const char* kScripts = R"(
GameLogic = {}
function GameLogic.OnApplicationFocus(focus) print("focus " .. tostring(focus)) end
function GameLogic.OnLowMemory() print("low memory") end
function Main() print("main ran") end
)";

TEST_F(GamehostCommandTest, ReplayedEventsReachTheScriptsAndQuitEndsWithZero) {
  Write("app/Lua/Main.lua", kScripts);
  Write("events.json", R"([
    {"frame": 20, "event": "focus", "value": false},
    {"frame": 21, "event": "focus", "value": true},
    {"frame": 22, "event": "lowMemory"},
    {"frame": 23, "event": "quit"}
  ])");
  // The replayed quit at frame 23 is due long before the 1000 frames are over; the count is only
  // an upper bound.
  auto r = RunGamehost("run --app " + App() + " --data " + Data() + " --events " + Path("events.json") +
                       " --frames 1000");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const auto main = r.output.find("main ran"), lost = r.output.find("focus false"), back = r.output.find("focus true"),
             low = r.output.find("low memory");
  // These have to be ASSERTs: npos is the largest size_t, so with "low memory" missing, the later
  // check back < low would still hold.
  ASSERT_NE(main, std::string::npos) << r.output;
  ASSERT_NE(lost, std::string::npos) << r.output;
  ASSERT_NE(back, std::string::npos) << r.output;
  ASSERT_NE(low, std::string::npos) << r.output;
  EXPECT_LT(main, lost);
  EXPECT_LT(lost, back);
  EXPECT_LT(back, low);
  EXPECT_NE(r.output.find("~GameManager was destroyed"), std::string::npos);
}

// No --frames: only the scripts end the run (timeout turns a hang into exit code 124).
TEST_F(GamehostCommandTest, QuitGameFromTheScriptsEndsWithZero) {
  // Quits from within Main itself, the earliest point at which this script can ask for it.
  Write("app/Lua/Main.lua", "function Main() print('bye') GameHost.Util.QuitGame() end");
  // Bypasses RunGamehost because timeout has to stand in front of the executable.
  auto r = testsupport::RunCommand("timeout 30 " + std::string(GH_BINARY_DIR) + "/gamehost run --app " + App() +
                                   " --data " + Data() + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("bye"), std::string::npos) << r.output;
}

TEST_F(GamehostCommandTest, FramesEndTheRunWithZero) {
  Write("app/Lua/Main.lua", kScripts);
  auto r = RunGamehost("run --app " + App() + " --data " + Data() + " --frames 60");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("main ran"), std::string::npos);
}

TEST_F(GamehostCommandTest, ScriptErrorsAreLoggedAndTheHostKeepsRunning) {
  // The parameter list is never closed, so the chunk does not compile and Main is never defined.
  // The host must still run its 60 frames and exit with 0.
  Write("app/Lua/Main.lua", "function Main( oops");
  auto r = RunGamehost("run --app " + App() + " --data " + Data() + " --frames 60");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Looks just for the file name, which leaves the wording of the Lua syntax error open.
  EXPECT_NE(r.output.find("Main.lua"), std::string::npos) << r.output;
}

// A missing Main.lua is reported with the plain folders looked in, however DIR was written.
TEST_F(GamehostCommandTest, MissingMainLuaNamesTheFoldersLookedIn) {
  // The app folder exists but holds no script. The "/./" tail checks that the message shows the
  // normalized folder, not the argument as typed.
  auto r = RunGamehost("run --app " + App() + "/./ --data " + Data() + " --frames 20");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // canonical also resolves symbolic links, such as a linked temp folder, and throws if the path
  // does not exist.
  const std::string lua = (fs::canonical(App()) / "Lua").string();
  // The match runs through the comma after the folder, so the app's Lua folder must come first and
  // at least one more folder must follow.
  EXPECT_NE(r.output.find("cannot find script file Main.lua in the search paths (" + lua + ", "), std::string::npos)
      << r.output;
}

// One row of the table below. A null file means nothing extra is written; with a file set, content
// must not be null because it becomes a std::string.
struct BadInvocation {
  const char* name;
  const char* file;      // written below the scratch root when set
  const char* content;
  // %ROOT% is replaced as well, by the scratch root, for paths that must be missing or must be a
  // folder.
  const char* args;      // %APP%, %FILE% replaced
  const char* message;   // part of the one-line error
};

// Adds only the parameter interface, since the fixture already derives from testing::Test and
// TestWithParam would bring in a second Test base.
class GamehostBadInputTest : public GamehostCommandTest, public ::testing::WithParamInterface<BadInvocation> {};

TEST_P(GamehostBadInputTest, GetsAOneLineErrorAndNonZeroExit) {
  const auto& c = GetParam();
  // With a working script in place, a missing "main ran" means that the bad input stopped the
  // start, not that there was nothing to run.
  Write("app/Lua/Main.lua", kScripts);
  if (c.file) Write(c.file, c.content);
  std::string args = c.args;
  auto replace = [&](const std::string& key, const std::string& value) {
    // Searches from the beginning after each replacement, so it ends only if the value does not
    // contain the key.
    for (size_t at = args.find(key); at != std::string::npos; at = args.find(key)) args.replace(at, key.size(), value);
  };
  replace("%APP%", App());
  replace("%FILE%", c.file ? Path(c.file) : std::string());
  replace("%ROOT%", root_.string());
  // The common options follow those of the row. In negativeFrames the line thus reads --frames -1
  // ... --frames 2, and the later valid count must not hide the bad one.
  auto r = RunGamehost(args + " --data " + Data() + " --frames 2");
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("main ran"), std::string::npos) << "nothing started";
}

// The name of each row becomes the test name, so it has to be unique and free of punctuation. In
// settingsIsFolder, writing app/settings.json/x makes settings.json itself a folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, GamehostBadInputTest,
    ::testing::Values(
        BadInvocation{"missingApp", nullptr, nullptr, "run --app %ROOT%/nope", "does not exist"},
        BadInvocation{"badSettings", "app/settings.json", "{not json", "run --app %APP%", "settings"},
        BadInvocation{"settingsNotObject", "app/settings.json", "[1]", "run --app %APP%", "not a JSON object"},
        BadInvocation{"missingDevice", nullptr, nullptr, "run --app %APP% --device %ROOT%/none.json", "none.json"},
        BadInvocation{"badEvents", "events.json", "[{\"frame\":1,\"event\":\"jump\"}]",
                      "run --app %APP% --events %FILE%", "unknown event \"jump\""},
        BadInvocation{"eventsNotArray", "events.json", "{}", "run --app %APP% --events %FILE%", "JSON array"},
        BadInvocation{"settingsOutOfRange", "app/settings.json", R"({"socketPort": 70000})", "run --app %APP%",
                      R"("socketPort" is 70000, not in range 0 to 65535)"},
        BadInvocation{"badDesKey", "app/settings.json", R"({"luaDESKey": "short"})", "run --app %APP%",
                      R"("luaDESKey" must be 38 printable ASCII characters)"},
        BadInvocation{"settingsIsFolder", "app/settings.json/x", "", "run --app %APP%", "is a folder"},
        BadInvocation{"deviceIsFolder", nullptr, nullptr, "run --app %APP% --device %ROOT%", "is a folder"},
        BadInvocation{"missingEvents", nullptr, nullptr, "run --app %APP% --events %ROOT%/none.json",
                      "none.json: cannot be read"},
        BadInvocation{"eventsNotJson", "events.json", "[{\"frame\":1,", "run --app %APP% --events %FILE%",
                      "is not valid JSON"},
        BadInvocation{"eventsIsFolder", nullptr, nullptr, "run --app %APP% --events %ROOT%", "is a folder"},
        BadInvocation{"negativeFrames", nullptr, nullptr, "run --app %APP% --frames -1", "not in range 0 to 2147483647"},
        BadInvocation{"badPlatform", nullptr, nullptr, "run --app %APP% --platform ios", "platform"},
        BadInvocation{"sdkNotJson", "sdk.json", "{", "run --app %APP% --sdk %FILE%", "sdk scenario file"},
        BadInvocation{"sdkUnknownMethod", "sdk.json", "{\"answers\":{\"Fly\":[]}}", "run --app %APP% --sdk %FILE%",
                      "answers.Fly: no such SDK method"},
        BadInvocation{"missingSdk", nullptr, nullptr, "run --app %APP% --sdk %ROOT%/none.json", "none.json"}),
    [](const auto& info) { return info.param.name; });

// The frames 5, 1, 5 must come out as 1, 5, 5, with the two entries of frame 5 in the order
// written: key before pause.
TEST(EventReplayParse, ValidatesEachEntryAndOrdersByFrame) {
  auto events = app::ParseEvents(nlohmann::json::parse(R"([
    {"frame": 5, "event": "key", "key": "space", "state": "down"},
    {"frame": 1, "event": "sendMessage", "target": "Obj", "method": "Do", "arg": "x"},
    {"frame": 5, "event": "pause", "value": true}
  ])"));
  // The checks below index the vector, so a wrong size has to end the test here.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, "sendMessage");
  EXPECT_EQ(events[0].target, "Obj");
  EXPECT_EQ(events[1].kind, "key");
  // For a key event, the state "down" is stored as the value true.
  EXPECT_TRUE(events[1].value);
  EXPECT_EQ(events[2].kind, "pause");
  const char* bad[] = {
      R"([{"event":"quit"}])",                                  // no frame
      R"([{"frame":-1,"event":"quit"}])",                       // negative frame
      R"([{"frame":1,"event":"focus"}])",                       // no value
      R"([{"frame":1,"event":"key","key":"a","state":"held"}])",
      R"([{"frame":1,"event":"sendMessage","target":"x"}])",    // no method
      R"([5])",
  };
  // Each text is well-formed JSON, so the error has to come from ParseEvents. A json parse error
  // is not a std::runtime_error and would fail the check.
  for (const char* text : bad) EXPECT_THROW(app::ParseEvents(nlohmann::json::parse(text)), std::runtime_error) << text;
}

}  // namespace

namespace {

TEST_F(GamehostCommandTest, UiTraceIsAcceptedAndAClickWithoutTargetIsLoggedNotFatal) {
  Write("app/Lua/Main.lua", "function Main() print('main ran') end");
  // Main creates no UI, so the click at frame 2 cannot find its target; the run must log that and
  // carry on to frame 60.
  Write("events.json", R"([{"frame": 2, "event": "click", "target": "Nowhere/Button"}])");
  auto r = RunGamehost("run --app " + App() + " --data " + Data() + " --events " + Path("events.json") +
                       " --frames 60 --ui-trace");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("main ran"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("click: there is no UI object Nowhere/Button"), std::string::npos) << r.output;
}

}  // namespace

#include <sstream>

#include "engine/assets/AssetBundle.h"
#include "engine/ui/UIPackageSource.h"

namespace {

// The demo's update-screen package (UI package "HotUpdate") as the installed content's.
void WriteHotUpdatePackage(const fs::path& app) {
  // Read from the source tree, so the test follows the demo's current package and needs no build
  // step for it.
  std::ifstream in(std::string(GH_SOURCE_DIR) + "/content/demo/bundles/ui/hotupdate/hotupdate_fui/hotupdate_fui.uipkg.json");
  std::stringstream source;
  source << in.rdbuf();
  engine::AssetBundleBuilder bundle;
  // The JSON source is compiled first; the bundle holds the result under the entry name
  // hotupdate_fui.
  bundle.Add("hotupdate_fui", engine::ui::CompileUIPackageSource(source.str()));
  // The folder and file names are lower case, while the scripts add the package as "HotUpdate".
  fs::create_directories(app / "StreamingAssets/ui/hotupdate");
  bundle.Write((app / "StreamingAssets/ui/hotupdate/hotupdate_fui.abpak").string());
}

TEST_F(GamehostCommandTest, UiTraceShowsTheScriptsOwnScreens) {
  WriteHotUpdatePackage(root_ / "app");
  Write("app/Lua/Main.lua", R"(
function Main()
  GameHost.UIPackageHelper.AddPackage("HotUpdate")
  local view = UIKit.UIPackage.CreateObject("HotUpdate", "HotUpdateUI")
  view.name = "Login"
  UIKit.UIRoot.AddChild(view)
  view:GetChild("title").text = "welcome"
  view:GetChild("Panel_Message").visible = false
  view:GetController("type").selectedIndex = 1
  print("button " .. view:GetChild("Button_OK").title)
end)");
  auto r = RunGamehost("run --app " + App() + " --data " + Data() + " --frames 20 --ui-trace");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The trace names objects by the name the script gave the view, "Login", not by the component
  // HotUpdateUI. The script never sets the button's title, so "OK" comes from the package.
  for (const char* line : {"[ui] Login/title text \"welcome\"", "[ui] Login/Panel_Message visible false",
                           "[ui] Login page type=1", "button OK"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
}

// A nil from CreateObject comes with the reason in the log.
TEST_F(GamehostCommandTest, CreateObjectSaysWhyItGivesNil) {
  WriteHotUpdatePackage(root_ / "app");
  // Goes through both failures and then a success, which shows that the nil for "Nothing" is not
  // due to a package that failed to load.
  Write("app/Lua/Main.lua", R"(
function Main()
  print("not added " .. tostring(UIKit.UIPackage.CreateObject("Lobby", "Home")))
  GameHost.UIPackageHelper.AddPackage("HotUpdate")
  print("unknown component " .. tostring(UIKit.UIPackage.CreateObject("HotUpdate", "Nothing")))
  print("after add " .. tostring(UIKit.UIPackage.CreateObject("HotUpdate", "HotUpdateUI") ~= nil))
  GameHost.Util.QuitGame()
end)");
  auto r = RunGamehost("run --app " + App() + " --data " + Data() + " --frames 100");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const char* line :
       {"not added nil", "UIPackage.CreateObject: the UI package Lobby is not added "
                         "(GameHost.UIPackageHelper.AddPackage(\"Lobby\") comes first)",
        "unknown component nil", "UIPackage.CreateObject: the UI package HotUpdate has no component Nothing",
        "after add true"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
}

}  // namespace

namespace {

// --frame-times: one line per frame run, the starts in order and each frame's work no
// longer than the time to the next start; a file that cannot be written stops the start.
TEST_F(GamehostCommandTest, FrameTimesListEveryFrame) {
  Write("app/Lua/Main.lua", "function Main() end\n");
  auto r = RunGamehost("run --app " + App() + " --data " + Data() + " --frames 7 --frame-times " + Path("frames.txt"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::ifstream in(Path("frames.txt"));
  // Each pair is the start of a frame and the duration of its work, in the order of the file.
  std::vector<std::pair<long long, long long>> frames;
  // Stops at the end of the file or at the first text that is not a number, so a malformed line
  // shows up as a wrong count below.
  for (long long start, work; in >> start >> work;) frames.emplace_back(start, work);
  ASSERT_EQ(frames.size(), 7u);
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_GT(frames[i].first, frames[i - 1].first);
    EXPECT_GE(frames[i - 1].second, 0);
    // Starts are in a unit 1000 times finer than work: a work of 3 needs at least 3000 to the next
    // start. The last frame has no next start, so its work is not compared.
    EXPECT_LE(frames[i - 1].second * 1000, frames[i].first - frames[i - 1].first);
  }
  // The parent folders do not exist and gamehost must not create them. Exit code 2 marks a refused
  // start, unlike the 1 for a write that fails during the run.
  auto bad = RunGamehost("run --app " + App() + " --data " + Data() + " --frames 1 --frame-times " +
                         Path("missing/dir/frames.txt"));
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.output.find("cannot write"), std::string::npos) << bad.output;
}

// A frame-times file that is no regular file is refused at once, before any frame: a FIFO
// without a reader must not hold the start, and a device such as /dev/full would take
// every line and keep none.
TEST_F(GamehostCommandTest, FrameTimesRefusesFilesThatAreNotRegular) {
  Write("app/Lua/Main.lua", "function Main() print('main ran') end\n");
  // An ASSERT, because without the FIFO gamehost would meet a free path and could create a regular
  // file there.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directories(Path("folder"));
  const struct {
    // The reason is matched directly after the path. "Is a directory" is the system's own error
    // text, while "not a regular file" also covers /dev/null, which would open and accept writes.
    std::string path, reason;
  } cases[] = {
      {Path("fifo"), "not a regular file"},
      {"/dev/full", "not a regular file"},
      {"/dev/null", "not a regular file"},
      {Path("folder"), "Is a directory"},
  };
  for (const auto& c : cases) {
    // Opening a FIFO for writing blocks until a reader appears; timeout turns such a hang into
    // exit code 124, which fails the check for 2.
    auto r = testsupport::RunCommand("timeout 20 " + std::string(GH_BINARY_DIR) + "/gamehost run --app " + App() +
                                     " --data " + Data() + " --frames 5 --frame-times " + c.path + " 2>&1");
    EXPECT_EQ(r.exitCode, 2) << c.path << "\n" << r.output;
    EXPECT_NE(r.output.find("gamehost: cannot write " + c.path + ": " + c.reason), std::string::npos)
        << c.path << "\n" << r.output;
    EXPECT_EQ(r.output.find("main ran"), std::string::npos) << c.path << ": the run started\n" << r.output;
  }
}

// A write that fails during the run (here the file size limit of 1 KiB, about 40 lines)
// is reported and ends the run with exit code 1 instead of losing the lines silently.
TEST_F(GamehostCommandTest, FrameTimesWriteFailureEndsTheRunNonZero) {
  // At about 25 bytes a line, the 400 frames asked for below would need some 10000 bytes, far
  // beyond the limit, so the write fails well before the run is over.
  Write("app/Lua/Main.lua", "function Main() end\n");
  // An ignored SIGXFSZ stays ignored across exec, so the write fails with EFBIG.
  auto r = testsupport::RunCommand("trap '' XFSZ; ulimit -f 1; timeout 60 " + std::string(GH_BINARY_DIR) +
                                   "/gamehost run --app " + App() + " --data " + Data() +
                                   " --frames 400 --frame-times " + Path("frames.txt") + " 2>&1");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("gamehost: cannot write " + Path("frames.txt") + ": File too large"), std::string::npos)
      << r.output;
  // file_size throws if the file is gone, so this also checks that it is still there after the
  // failure.
  EXPECT_LE(fs::file_size(Path("frames.txt")), 1024u);
}

// Files handed in on the command line are read only up to their size-limit settings, and
// a device fact of the wrong kind or out of range stops the start like a bad setting:
// one line, exit code 2, before anything runs.
TEST_F(GamehostCommandTest, FilesHandedInOverTheirLimitOrWithBadValuesStopTheStart) {
  Write("app/Lua/Main.lua", "function Main() print('main ran') end\n");
  // Lowers all three limits to the same small value, so one short padding is enough to exceed each
  // of them.
  Write("app/settings.json", R"({"eventsFileMaxBytes": 1024, "deviceFileMaxBytes": 1024, "sdkFileMaxBytes": 1024})");
  // "{}" or "[]" plus 2000 spaces is 2002 bytes and still valid JSON, so size is the only ground
  // for refusing it.
  const std::string pad(2000, ' ');
  // FILE in error stands for the scratch path, known only at run time. The number rows differ in
  // kind: frame 1.5 is not whole, while delay 1e9 is whole but above 1000000.
  const struct {
    std::string option, text, error;
  } cases[] = {
      {"--device", R"({"freeDiskSpace": "NaN"})", "device profile FILE: \"freeDiskSpace\" must be a whole number"},
      {"--device", R"({"batteryLevel": 1e300})", "device profile FILE: \"batteryLevel\" is 1e+300, not in range 0.0 to 100.0"},
      {"--device", "{}" + pad, "device profile FILE: is larger than 1024 bytes"},
      {"--events", "[]" + pad, "events file FILE: is larger than 1024 bytes"},
      {"--events", R"([{"frame": 1.5, "event": "quit"}])", "FILE: events entry 0: \"frame\" must be a whole number >= 0"},
      {"--sdk", "{}" + pad, "sdk scenario file FILE: is larger than 1024 bytes"},
      {"--sdk", R"({"answers": {"Login": [{"answer": "success", "delay": 1e9}]}})",
       "FILE: sdk scenario: answers.Login[0]: \"delay\" must be a whole number of frames from 0 to 1000000"},
  };
  for (const auto& c : cases) {
    Write("input.json", c.text);
    auto r = RunGamehost("run --app " + App() + " --data " + Data() + " --platform android --frames 5 " + c.option +
                         " " + Path("input.json"));
    std::string error = c.error;
    // Replaces the first FILE, 4 characters long. Each error text must contain it, since replace
    // throws when find returns npos.
    error.replace(error.find("FILE"), 4, Path("input.json"));
    EXPECT_EQ(r.exitCode, 2) << c.option << " " << c.text << "\n" << r.output;
    // Compares the entire output, so a second line, a usage text or "main ran" would fail it too.
    EXPECT_EQ(r.output, "gamehost: " + error + "\n") << c.option << " " << c.text;
  }
}

}  // namespace
