// The events file's pointer kinds (mouseButton, mouseMove, pointer): read, checked, and
// seen by the input in their frames only (edges, the "Mouse X"/"Mouse Y" movement, the
// frame's pointer events).
#include "support/FreshEngine.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/EventReplay.h"
#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/frame/Input.h"

namespace {

using engine::Input;

class PointerInputTest : public testsupport::FreshEngineTest {};

// Replays a script of events over five frames and writes down what the input reports in each.
// Frame 3 has no events and frame 5 comes after the last one, so anything that outlives its frame
// shows up there.
TEST_F(PointerInputTest, ButtonEdgesMovementAndPointerEventsLastOneFrame) {
  app::InstallEventReplay(app::ParseEvents(nlohmann::json::parse(R"([
    {"frame": 1, "event": "mouseButton", "button": 1, "state": "down"},
    {"frame": 1, "event": "mouseButton", "button": 1, "state": "down"},
    {"frame": 1, "event": "pointer", "phase": "down", "x": 10, "y": 20},
    {"frame": 2, "event": "mouseMove", "x": 1.5, "y": -0.25},
    {"frame": 2, "event": "mouseMove", "x": 1, "y": 0},
    {"frame": 2, "event": "pointer", "phase": "drag", "x": 30, "y": 20},
    {"frame": 2, "event": "pointer", "phase": "drag", "x": 40, "y": 25},
    {"frame": 4, "event": "mouseButton", "button": 1, "state": "up"},
    {"frame": 4, "event": "pointer", "phase": "up", "x": 40, "y": 25}
  ])")));
  std::vector<std::string> seen;
  // The hook runs late in each frame, after the replayed events have reached the input and before
  // the next frame clears them.
  engine::Engine::Instance().AddLateFrameHook([&] {
    // The three digits are held, pressed and released, so "110" is a button that went down in this
    // frame and "100" one that is still held.
    std::string s = std::to_string(Input::GetMouseButton(1)) + std::to_string(Input::GetMouseButtonDown(1)) +
                    std::to_string(Input::GetMouseButtonUp(1)) + " " +
                    std::to_string(Input::GetAxisRaw("Mouse X")) + "," + std::to_string(Input::GetAxisRaw("Mouse Y"));
    for (const auto& e : Input::pointerEvents())
      s += " " + std::to_string(static_cast<int>(e.type)) + "@" + std::to_string(static_cast<int>(e.x));
    seen.push_back(s);
  });
  engine::Engine::Instance().RunFrames(5);
  // Both moves of frame 2 add up: 1.5 + 1 = 2.5 in x and -0.25 + 0 in y. The two drags stay
  // separate and in order, and the second "down" of frame 1 changes nothing.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "110 0.000000,0.000000 0@10",
                      "100 2.500000,-0.250000 1@30 1@40",
                      "100 0.000000,0.000000",
                      "001 0.000000,0.000000 2@40",
                      "000 0.000000,0.000000",
                  }));
  float x = 0, y = 0;
  // The position, unlike the events, is still there in frame 5, where no pointer event arrived.
  EXPECT_TRUE(Input::pointerPosition(x, y));
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 25);
}

TEST_F(PointerInputTest, ButtonsOutsideTheThreeAreIgnored) {
  EXPECT_FALSE(Input::InjectMouseButton(3, true));
  EXPECT_FALSE(Input::InjectMouseButton(-1, true));
  // Reading an unknown button gives false, just as injecting one is refused.
  EXPECT_FALSE(Input::GetMouseButton(3));
  EXPECT_FALSE(Input::GetMouseButtonDown(-1));
}

TEST(PointerInputParse, RefusesBadPointerEntries) {
  // Each entry has one fault. 1.5 is a number but no button index, and 1e10 is a valid JSON number
  // that is refused with the same message as text.
  const struct {
    const char* json;
    const char* message;
  } bad[] = {
      {R"([{"frame":1,"event":"mouseButton","state":"down"}])", "\"button\" must be 0, 1 or 2"},
      {R"([{"frame":1,"event":"mouseButton","button":3,"state":"down"}])", "\"button\" must be 0, 1 or 2"},
      {R"([{"frame":1,"event":"mouseButton","button":1.5,"state":"down"}])", "\"button\" must be 0, 1 or 2"},
      {R"([{"frame":1,"event":"mouseButton","button":0,"state":"held"}])", "\"state\" must be \"down\" or \"up\""},
      {R"([{"frame":1,"event":"mouseMove","x":1}])", "\"y\" must be a number"},
      {R"([{"frame":1,"event":"mouseMove","x":"1","y":0}])", "\"x\" must be a number"},
      {R"([{"frame":1,"event":"mouseMove","x":1e10,"y":0}])", "\"x\" must be a number"},
      {R"([{"frame":1,"event":"pointer","phase":"press","x":0,"y":0}])", "\"phase\" must be down, drag or up"},
      {R"([{"frame":1,"event":"pointer","phase":"down","y":0}])", "\"x\" must be a number"},
      {R"([{"frame":1,"event":"touch","phase":"press","x":0,"y":0}])",
       "\"phase\" must be began, moved, stationary, ended or canceled"},
  };
  for (const auto& c : bad) {
    try {
      app::ParseEvents(nlohmann::json::parse(c.json));
      // Reached only if ParseEvents did not throw. The loop goes on, so one run reports every
      // entry that was wrongly accepted.
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const std::runtime_error& e) {
      // Looks for a fragment, so the message may carry more text around it.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.json << ": " << e.what();
    }
  }
}

}  // namespace
