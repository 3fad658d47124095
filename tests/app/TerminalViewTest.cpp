// The terminal view of the update screen, the UI trace and the click event.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/EventReplay.h"
#include "app/TerminalView.h"
#include "engine/base/Log.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIPackageSource.h"
#include "engine/ui/UIPanel.h"
#include "hotupdate/HotUpdateUI.h"
#include "resources/I18N_FixedTranslator.h"
#include "support/Command.h"
#include "support/HostFixture.h"
#include "support/Nginx.h"

namespace {

using namespace std::chrono_literals;
using app::TerminalView;

// The view's output, read back from a temporary file.
class Captured {
 public:
  Captured() : file_(std::tmpfile()) {}
  ~Captured() { std::fclose(file_); }
  // The view under test writes here. Captured is a fixture member, so the file stays open longer
  // than a view declared inside a test body.
  std::FILE* file() const { return file_; }
  // Returns what was written since the last call and leaves the file empty, so each expectation
  // covers just the steps after the previous Take.
  std::string Take() {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    // c is an int so that EOF stays distinct from a byte of value 0xFF.
    for (int c; (c = std::fgetc(file_)) != EOF;) out += static_cast<char>(c);
    // The position goes back to 0 before the file is cut. Left at the old end, the next write
    // would land there and be preceded by a run of zero bytes.
    std::rewind(file_);
    (void)!ftruncate(fileno(file_), 0);
    return out;
  }

 private:
  std::FILE* file_;
};

// Builds the update screen as a game object with a panel and the HotUpdateUI component. The tests
// call the component as the update flow would, and compare what a locally built view writes to
// `out`.
class TerminalViewTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    // Cleared here and again in TearDown, so a translation table set by one test cannot change the
    // raw keys another one expects.
    GameHost::I18N_FixedTranslator::Reset();
    std::ifstream in(std::string(GH_SOURCE_DIR) + "/content/demo/bundles/ui/hotupdate/hotupdate_fui/hotupdate_fui.uipkg.json");
    std::stringstream source;
    source << in.rdbuf();
    // The package is added under the name that the panel below asks for, so it has to come first.
    engine::ui::UIPackage::AddPackage(engine::ui::CompileUIPackageSource(source.str()), "HotUpdate", nullptr);
    auto go = engine::GameObject::Create("HotUpdateUI");
    go->AddComponent<engine::ui::UIPanel>("HotUpdate", "HotUpdateUI");
    ui = go->AddComponent<GameHost::HotUpdateUI>();
    // Two of the actions count their calls for the tests; the other two stay empty.
    ui->SetActions({.continueUpdate = [this] { ++continued; }, .checkNet = [this] { ++retried; }, .updateComplete = {}, .startDownload = {}});
  }
  void TearDown() override {
    GameHost::I18N_FixedTranslator::Reset();
    HostFixture::TearDown();
  }
  // Time stands still until a test adds to it, which makes the draw rate testable without
  // sleeping.
  std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
  // The lambda reads `now` through `this` at each call, so a later `now += 50ms` also reaches a
  // view that is already built.
  TerminalView::Clock Clock() {
    return [this] { return now; };
  }
  Captured out;
  std::shared_ptr<GameHost::HotUpdateUI> ui;
  int continued = 0, retried = 0;
};

TEST_F(TerminalViewTest, StatusLinesAndBoxesAreWrittenAsTheyChange) {
  // The first flag tells the view whether it writes to a terminal, the second turns on the UI
  // trace.
  TerminalView view(out.file(), false, false, Clock());
  ui->Init();
  ui->UpdateMsg("checking");
  ui->UpdateSize("", "1023");
  view.Flush();
  // Without a table the keys show as themselves.
  EXPECT_EQ(out.Take(), "checking\n+-- hotupdate_code_008\n+-- [hotupdate_code_009]\n");
  view.Flush();
  EXPECT_EQ(out.Take(), "") << "an unchanged box is not written again";
  // The first box is answered before the failure opens another one, so the next output holds just
  // the new message and its own button.
  ui->ClickOK();
  ui->UpdateFail("hotupdate_code_005");
  view.Flush();
  EXPECT_EQ(out.Take(), "+-- hotupdate_code_005\n+-- [hotupdate_code_011]\n");
}

// A box answered in the frame it shows (--yes) is still written, once.
TEST_F(TerminalViewTest, ABoxAnsweredInTheFrameItShowsIsWritten) {
  TerminalView view(out.file(), false, false, Clock());
  ui->Init();
  ui->UpdateSize("", "10");
  // No Flush runs between showing and answering, so a view that looked at the screen only when
  // flushed would miss this box.
  ui->ClickOK();
  view.Flush();
  EXPECT_EQ(out.Take(), "+-- hotupdate_code_008\n+-- [hotupdate_code_009]\n");
  EXPECT_EQ(continued, 1);
}

// Content without the screen's UI package: the view follows the flow all the same.
TEST_F(TerminalViewTest, WithoutTheScreensPackageTheViewStillFollowsTheFlow) {
  engine::ui::UIPackage::RemovePackage("HotUpdate");
  TerminalView view(out.file(), false, false, Clock());
  ui->Init();
  ui->UpdateMsg("checking");
  ui->UpdateSize("", "1000");
  view.Flush();
  ui->ClickOK();
  // 500 of the 1000 announced by UpdateSize is 50%. One jump passes five tenths, and each gets its
  // own line, from 10% to 50%.
  ui->UpdateProgress(500);
  view.Flush();
  EXPECT_EQ(out.Take(),
            "checking\n+-- hotupdate_code_008\n+-- [hotupdate_code_009]\nhotupdate_code_010\n"
            "progress 10%\nprogress 20%\nprogress 30%\nprogress 40%\nprogress 50%\n");
  EXPECT_EQ(continued, 1);
}

TEST_F(TerminalViewTest, OffATerminalTheBarPrintsOneLineAtEachTenth) {
  TerminalView view(out.file(), false, false, Clock());
  ui->Init();
  // Drops whatever Init caused, so that the comparison starts with the bar.
  out.Take();
  auto* bar = ui->totalSilder;
  bar->SetMax(1000);
  // Steps of 7 pass most tenths without landing on them: 98 is followed by 105, and the 10% line
  // is due at 105.
  for (int v = 0; v <= 1000; v += 7) bar->SetValue(v);
  // The loop ends at 994, since the next step would be 1001. This call brings the bar to 100%.
  bar->SetValue(1000);
  std::string expected;
  for (int t = 1; t <= 10; ++t) expected += "progress " + std::to_string(t * 10) + "%\n";
  EXPECT_EQ(out.Take(), expected);
  // A second download counts from the start again.
  bar->SetMax(1);
  bar->SetValue(0);
  // 0.25 of a maximum of 1 passes 10% and 20% but not 30%. The lines appear again because the bar
  // went back to 0 first.
  bar->SetValue(0.25);
  EXPECT_EQ(out.Take(), "progress 10%\nprogress 20%\n");
}

TEST_F(TerminalViewTest, OnATerminalTheBarIsDrawnInPlaceAtMostTenTimesASecond) {
  TerminalView view(out.file(), true, false, Clock());
  ui->Init();
  out.Take();
  auto* bar = ui->totalSilder;
  bar->SetMax(100);
  for (int v = 1; v <= 50; ++v) bar->SetValue(v);  // all within one instant
  view.Flush();
  const std::string first = out.Take();
  // A draw in place starts with a carriage return and has no newline, so counting '\r' counts
  // draws: fifty changes, one draw.
  EXPECT_EQ(std::count(first.begin(), first.end(), '\r'), 1) << first;
  EXPECT_EQ(first.find('\n'), std::string::npos);
  now += 50ms;
  view.Flush();
  EXPECT_EQ(out.Take(), "") << "too soon for another draw";
  // 110 ms have now passed since the first draw, more than a tenth of a second. The draw shows the
  // latest value, 50; those in between are skipped.
  now += 60ms;
  view.Flush();
  const std::string second = out.Take();
  EXPECT_NE(second.find(" 50%"), std::string::npos) << second;
  ui->UpdateMsg("done");
  EXPECT_EQ(out.Take(), "\ndone\n") << "a status line starts below the bar";
}

TEST_F(TerminalViewTest, TheTraceWritesEveryTextVisibilityAndPageChangeOfEveryObject) {
  TerminalView view(out.file(), false, true, Clock());
  // This object comes straight from the package and has no HotUpdateUI component, so the trace has
  // to cover objects beyond the update screen itself.
  auto other = engine::ui::UIPackage::CreateObject("HotUpdate", "HotUpdateUI");
  other->SetName("ScriptScreen");
  engine::ui::UIRoot::AddChild(other);
  // The line break is expected as a backslash and an n, which keeps one trace entry on one line.
  other->GetChild("title")->SetText("two\nlines");
  other->GetChild("bg")->SetVisible(false);
  other->GetController("type")->SetSelectedIndex(2);
  EXPECT_EQ(out.Take(),
            "[ui] ScriptScreen/title text \"two\\nlines\"\n"
            "[ui] ScriptScreen/bg visible false\n"
            "[ui] ScriptScreen page type=2\n");
}

TEST_F(TerminalViewTest, AReplayedClickPressesTheBoxButtonByItsPath) {
  ui->Init();
  // Opens the box, so that its button is on screen when the first click arrives.
  ui->UpdateSize("", "1048576");
  // The click in frame 1 answers the box and hides its button. The three in frame 2 then fail in
  // different ways: a hidden button, a path with no object, and an object that is not a button.
  // Each is logged as an error and the replay goes on.
  app::InstallEventReplay(app::ParseEvents(nlohmann::json::parse(R"([
    {"frame": 1, "event": "click", "target": "HotUpdateUI/Button_OK"},
    {"frame": 2, "event": "click", "target": "HotUpdateUI/Button_OK"},
    {"frame": 2, "event": "click", "target": "HotUpdateUI/Nothing"},
    {"frame": 2, "event": "click", "target": "HotUpdateUI/title"}
  ])")));
  RunFrames(2);
  EXPECT_EQ(continued, 1) << "the second click meets a hidden button";
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "click: HotUpdateUI/Button_OK is not a button on screen"));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "click: there is no UI object HotUpdateUI/Nothing"));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "click: HotUpdateUI/title is not a button on screen"));
  // A click without a target is refused while parsing, before any frame runs.
  EXPECT_THROW(app::ParseEvents(nlohmann::json::parse(R"([{"frame": 1, "event": "click"}])")), std::runtime_error);
}

// `gamehost run` on content that ships no update screen: the terminal still shows the
// whole update (status lines, the confirmation box, the progress), and the game starts.
TEST(TerminalViewCommand, ContentWithoutAScreenStillShowsTheWholeUpdate) {
  namespace fs = std::filesystem;
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / ("gh_noscreen_" + std::to_string(rd()));
  auto write = [&](const fs::path& relative, const std::string& text) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative, std::ios::binary) << text;
  };
  auto gamehost = [](const std::string& args) {
    // Standard error is merged into the output, so the searches below see both streams.
    return testsupport::RunCommand(std::string(GH_BINARY_DIR) + "/gamehost " + args + " 2>&1");
  };
  // The server comes before settings.json because its URL is written into that file. It serves
  // www, which the second pack fills.
  testsupport::Nginx nginx(root / "www");
  write("src/settings.json", R"({"packageIdentifier": "com.gamehost.noscreen", "webUrl": ")" + nginx.Url("/") + R"("})");
  write("src/bundles/b/data.txt", "old");
  write("src/Lua/Main.lua", "function Main() print('game started') GameHost.Util.QuitGame() end\n");
  const std::string src = (root / "src").string();
  ASSERT_EQ(gamehost("pack " + src + " --version 1.0.0 --app " + (root / "app").string()).exitCode, 0);
  // The data has to differ between the two packs, or version 1.0.1 would have nothing new to
  // download.
  write("src/bundles/b/data.txt", "new");
  ASSERT_EQ(gamehost("pack " + src + " --version 1.0.1 --app " + (root / "app2").string() + " --server " +
                     (root / "www").string() + " --base-url " + nginx.Url("/"))
                .exitCode,
            0);
  // Runs the 1.0.0 app, which finds 1.0.1 on the server. --yes answers the confirmation box, as
  // nobody sits at the terminal.
  auto r = gamehost("run --app " + (root / "app").string() + " --data " + (root / "data").string() +
                    " --platform android --yes --frames 600");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The newlines around each text make it match a whole line only. The order of the lines is not
  // checked.
  for (const char* shown : {"\nhotupdate_code_001\n", "\nhotupdate_code_004\n", "\n+-- hotupdate_code_008\n",
                            "\n+-- [hotupdate_code_009]\n", "\nprogress 100%\n", "\nhotupdate_code_007\n",
                            "\ngame started\n"})
    EXPECT_NE(r.output.find(shown), std::string::npos) << shown << " in\n" << r.output;
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
