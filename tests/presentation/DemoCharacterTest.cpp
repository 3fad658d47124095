// The demo's character through gamehost: after the login an events file steers it with
// the axes and a jump key on the level's ground, through the gate trigger, then with the
// game screen's joystick (touches on its area, as a finger would). With a fixed frame time
// two runs give the same positions at the same frames, and those are pinned.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Command.h"

namespace fs = std::filesystem;

namespace {

// Walks forward from frame 60, turns half right at 100, jumps at 130, stops at 170. Then
// the joystick (GameUI's touch area 0, 736, 320 x 400): a touch begins above the knob at
// 185, drags straight down in frames 187 to 192 (90 degrees: each move turns the hero by
// at most its turn speed), down and left in 205 to 210 (135 degrees) and ends at 225, where
// the hero stops (the demo ends 8 s after the level began).
const char* kEvents = R"([
  {"frame": 60, "event": "axis", "axis": "Vertical", "value": 1},
  {"frame": 100, "event": "axis", "axis": "Horizontal", "value": 0.5},
  {"frame": 130, "event": "key", "key": "space", "state": "down"},
  {"frame": 131, "event": "key", "key": "space", "state": "up"},
  {"frame": 170, "event": "axis", "axis": "Vertical", "value": 0},
  {"frame": 170, "event": "axis", "axis": "Horizontal", "value": 0},
  {"frame": 185, "event": "touch", "id": 1, "phase": "began", "x": 160, "y": 800},
  {"frame": 187, "event": "touch", "id": 1, "phase": "moved", "x": 160, "y": 900},
  {"frame": 188, "event": "touch", "id": 1, "phase": "moved", "x": 160, "y": 901},
  {"frame": 189, "event": "touch", "id": 1, "phase": "moved", "x": 160, "y": 902},
  {"frame": 190, "event": "touch", "id": 1, "phase": "moved", "x": 160, "y": 903},
  {"frame": 191, "event": "touch", "id": 1, "phase": "moved", "x": 160, "y": 904},
  {"frame": 192, "event": "touch", "id": 1, "phase": "moved", "x": 160, "y": 905},
  {"frame": 205, "event": "touch", "id": 1, "phase": "moved", "x": 60, "y": 905},
  {"frame": 206, "event": "touch", "id": 1, "phase": "moved", "x": 59, "y": 905},
  {"frame": 207, "event": "touch", "id": 1, "phase": "moved", "x": 58, "y": 905},
  {"frame": 208, "event": "touch", "id": 1, "phase": "moved", "x": 57, "y": 905},
  {"frame": 209, "event": "touch", "id": 1, "phase": "moved", "x": 56, "y": 905},
  {"frame": 210, "event": "touch", "id": 1, "phase": "moved", "x": 55, "y": 905},
  {"frame": 225, "event": "touch", "id": 1, "phase": "ended", "x": 55, "y": 905}
])";

struct Sample {
  int frame;
  float x, y, z;
  std::string state;
};

std::vector<Sample> Samples(const std::string& output) {
  std::vector<Sample> out;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    Sample s{};
    char state[32] = {};
    if (std::sscanf(line.c_str(), "demo: frame %d hero at %f %f %f %31s", &s.frame, &s.x, &s.y, &s.z, state) == 5) {
      s.state = state;
      out.push_back(s);
    }
  }
  return out;
}

}  // namespace

TEST(DemoCharacterTest, EventsSteerTheCharacterThroughTheGateToTheSamePositionsOnEveryRun) {
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / ("gh_demo_character_" + std::to_string(rd()));
  fs::create_directories(root);
  fs::copy(fs::path(GH_SOURCE_DIR) / "content/demo", root / "source", fs::copy_options::recursive);
  nlohmann::json settings = nlohmann::json::parse(std::ifstream(root / "source/settings.json"));
  settings.erase("webUrl");    // starts on the installed content
  settings["socketPort"] = 1;  // no game server: the level plays on until the demo ends
  std::ofstream(root / "source/settings.json") << settings.dump(2);
  std::ofstream(root / "events.json") << kEvents;
  const std::string gamehost = std::string(GH_BINARY_DIR) + "/gamehost ";
  auto pack = testsupport::RunCommand(gamehost + "pack " + (root / "source").string() + " --version 1.0.0 --app " +
                                      (root / "app").string() + " 2>&1");
  ASSERT_EQ(pack.exitCode, 0) << pack.output;
  auto run = [&](const std::string& data) {
    return testsupport::RunCommand(gamehost + "run --app " + (root / "app").string() + " --data " + (root / data).string() +
                                   " --platform android --fixed-frame-time --events " + (root / "events.json").string() +
                                   " --frames 250 2>&1");
  };
  auto first = std::async(std::launch::async, run, "data1");
  auto second = std::async(std::launch::async, run, "data2");
  const auto a = first.get(), b = second.get();
  fs::remove_all(root);
  ASSERT_EQ(a.exitCode, 0) << a.output;
  ASSERT_EQ(b.exitCode, 0) << b.output;
  EXPECT_NE(a.output.find("demo: the level is ready"), std::string::npos) << a.output;
  EXPECT_NE(a.output.find("demo: hero entered gate"), std::string::npos) << a.output;
  EXPECT_NE(a.output.find("demo: hero jumps"), std::string::npos) << a.output;

  const std::vector<Sample> sa = Samples(a.output), sb = Samples(b.output);
  ASSERT_EQ(sa.size(), sb.size());
  for (size_t i = 0; i < sa.size(); ++i) {
    EXPECT_EQ(sa[i].frame, sb[i].frame);
    EXPECT_EQ(sa[i].x, sb[i].x) << sa[i].frame;
    EXPECT_EQ(sa[i].y, sb[i].y) << sa[i].frame;
    EXPECT_EQ(sa[i].z, sb[i].z) << sa[i].frame;
  }
  // Standing until the input, running 4 units a second, jumping up, landing and stopping;
  // then walking by the joystick.
  const Sample pinned[] = {{60, 0, 0.905f, 0, "Idle"},
                           {90, 0, 0.901f, 4.0f, "Run"},
                           {120, 1.193f, 0.901f, 7.718f, "Run"},
                           {150, 3.876f, 1.501f, 13.085f, "Jump"},
                           {180, 5.516f, 0.901f, 16.365f, "Idle"},
                           // The joystick: back towards the start, then down and left, then still.
                           {210, 6.255f, 0.901f, 14.332f, "Run"},
                           {240, 5.032f, 0.901f, 13.105f, "Idle"}};
  for (const Sample& p : pinned) {
    const Sample* got = nullptr;
    for (const Sample& s : sa)
      if (s.frame == p.frame) got = &s;
    ASSERT_NE(got, nullptr) << "frame " << p.frame << "\n" << a.output;
    EXPECT_NEAR(got->x, p.x, 0.01f) << p.frame;
    EXPECT_NEAR(got->y, p.y, 0.01f) << p.frame;
    EXPECT_NEAR(got->z, p.z, 0.01f) << p.frame;
    EXPECT_EQ(got->state, p.state) << p.frame;
  }
}
