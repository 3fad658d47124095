// UI event listeners of the scripts, driven through gamehost run by an events file:
// clicks by path and touches by stage position reach the listeners on the game thread,
// bubble up, survive listeners that fail, remove themselves or close their screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/Command.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary directory with the fixture scripts packed as an app. Run then
// plays a list of events against that app in a separate process, and the tests judge it by its
// exit code and printed output.
class UIEventsCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("gh_ui_events_" + std::to_string(rd()));
    auto packed = testsupport::RunCommand(Gamehost() + " pack " GH_TEST_DIR "/fixtures/ui_events --version 1.0.0 --app " +
                                          (root_ / "app").string() + " 2>&1");
    // A fatal failure here makes gtest skip the test body, so no test runs against an app that was
    // not packed.
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
  }
  void TearDown() override { fs::remove_all(root_); }
  static std::string Gamehost() { return std::string(GH_BINARY_DIR) + "/gamehost"; }
  testsupport::CommandResult Run(const std::string& events) {
    // The unnamed stream closes at the end of the statement, so the events are fully written
    // before the command reads them. A second Run in the same test overwrites the file.
    std::ofstream(root_ / "events.json") << events;
    return testsupport::RunCommand(Gamehost() + " run --app " + (root_ / "app").string() + " --data " +
                                   (root_ / "data").string() + " --events " + (root_ / "events.json").string() +
                                   " --frames 400 2>&1");
  }
  // Each line in order in the output.
  static void ExpectInOrder(const std::string& output, const std::vector<std::string>& lines) {
    // Other output may stand between the expected texts; only their order counts.
    size_t at = 0;
    for (const std::string& line : lines) {
      const size_t found = output.find(line, at);
      // ASSERT returns from this helper only, so the calling test carries on with its next check.
      ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\n" << output;
      // Searching resumes behind the match, so a text listed twice must also be printed twice.
      at = found + line.size();
    }
  }
  fs::path root_;
};

TEST_F(UIEventsCommandTest, ClicksReachTheListenersWhichBubbleAndSurviveErrorsAndSelfRemoval) {
  // The second click on ok shows what the first one left behind: the listener that failed is still
  // in place, while the one that printed "once" is gone. The second click on Popup/close finds no
  // object, because the first closed the popup.
  auto r = Run(R"([
    {"frame": 60, "event": "click", "target": "Screen/ok"},
    {"frame": 61, "event": "click", "target": "Screen/ok"},
    {"frame": 62, "event": "click", "target": "Screen/hidden"},
    {"frame": 63, "event": "click", "target": "Popup/close"},
    {"frame": 64, "event": "click", "target": "Popup/close"},
    {"frame": 65, "event": "quit"}
  ])");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ExpectInOrder(r.output, {"destroyed: scale 1,1,1 rotation 0,0,0,1", "under Screen", "detached: nil",
                           "one camera: true", "listening, empty: false true",
                           "ok clicked, sender ok, onClick id 0 at 0,0", "listener broke", "after the broken listener",
                           "once", "screen heard ok as Screen with self T",
                           "ok clicked, sender ok", "after the broken listener", "screen heard ok as Screen",
                           "click: Screen/hidden is not a button on screen",
                           "popup closed",
                           "click: there is no UI object Popup/close"});
  // Looks for a second "once", starting 4 characters after the first, which is the length of the
  // word.
  EXPECT_EQ(r.output.find("once", r.output.find("once") + 4), std::string::npos) << "removed in its own call\n"
                                                                                  << r.output;
  EXPECT_NE(r.output.find("stack traceback"), std::string::npos) << "the failing listener's traceback\n" << r.output;
}

TEST_F(UIEventsCommandTest, TouchesGoToTheObjectTheyBeganOnAndAnEndOverItIsAClick) {
  // Touch 3 moves to 10,20, yet the pad still receives the move because the touch began there, and
  // ending over the pad makes it a click. The touch without an id counts as 0; it begins on the
  // pad and ends on ok, so it clicks neither. Touch 1 begins and ends within one frame and still
  // clicks ok. Touch 7 moves and ends without having begun, and the run must still exit with 0.
  auto r = Run(R"([
    {"frame": 60, "event": "touch", "phase": "began", "x": 320, "y": 700, "id": 3},
    {"frame": 61, "event": "touch", "phase": "moved", "x": 10, "y": 20, "id": 3},
    {"frame": 62, "event": "touch", "phase": "ended", "x": 330.5, "y": 710, "id": 3},
    {"frame": 63, "event": "touch", "phase": "began", "x": 5, "y": 900},
    {"frame": 64, "event": "touch", "phase": "ended", "x": 150, "y": 120},
    {"frame": 65, "event": "touch", "phase": "began", "x": 150, "y": 120, "id": 1},
    {"frame": 65, "event": "touch", "phase": "ended", "x": 151, "y": 121, "id": 1},
    {"frame": 66, "event": "touch", "phase": "moved", "x": 1, "y": 1, "id": 7},
    {"frame": 66, "event": "touch", "phase": "ended", "x": 1, "y": 1, "id": 7},
    {"frame": 67, "event": "quit"}
  ])");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ExpectInOrder(r.output, {"pad onTouchBegin id 3 at 320,700", "pad onTouchMove id 3 at 10,20",
                           "pad onTouchEnd id 3 at 330.5,710", "pad onClick id 3 at 330.5,710",
                           "pad onTouchBegin id 0 at 5,900", "pad onTouchEnd id 0 at 150,120",
                           "ok clicked, sender ok, onClick id 1 at 151,121", "screen heard ok as Screen"});
  // The pad's click stopped its propagation; a touch that ends off the pad is no click.
  EXPECT_EQ(r.output.find("screen heard pad"), std::string::npos) << r.output;
  // Touch 0 began on the pad but ended at 150,120, so the pad gets its end and no click.
  EXPECT_EQ(r.output.find("pad onClick id 0"), std::string::npos) << r.output;
}

TEST_F(UIEventsCommandTest, BadTouchEntriesAreRefusedWithTheEntryNamed) {
  // Each case spoils one field: missing, out of range, of the wrong type, negative or fractional.
  // 1e40 is a valid JSON number, so it takes the range check to refuse it.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"frame": 1, "event": "touch", "phase": "began", "y": 1}])", "\"x\" must be a number"},
      {R"([{"frame": 1, "event": "touch", "phase": "moved", "x": 1e40, "y": 1}])", "\"x\" must be a number from -1e9 to 1e9"},
      {R"([{"frame": 1, "event": "touch", "phase": "ended", "x": 1, "y": "2"}])", "\"y\" must be a number"},
      {R"([{"frame": 1, "event": "touch", "phase": "began", "x": 1, "y": 2, "id": -1}])", "\"id\" must be a whole number"},
      {R"([{"frame": 1, "event": "touch", "phase": "began", "x": 1, "y": 2, "id": 1.5}])", "\"id\" must be a whole number"},
  };
  for (const auto& [events, message] : cases) {
    auto r = Run(events);
    // A refused events file gives exit code 2, where a completed run gives 0.
    EXPECT_EQ(r.exitCode, 2) << events << "\n" << r.output;
    EXPECT_NE(r.output.find(message), std::string::npos) << events << "\n" << r.output;
  }
}

}  // namespace
