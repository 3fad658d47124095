// The events file's axis and touch kinds: read, checked, and delivered in their frames.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/EventReplay.h"
#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/frame/Input.h"

namespace {

class EventReplayInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    engine::Log::ClearEntries();
    engine::Log::SetEchoToStderr(false);
  }
  void TearDown() override {
    engine::Engine::Reset();
    engine::Log::SetEchoToStderr(true);
  }
};

TEST_F(EventReplayInputTest, PhasesSeenInsideEachFrame) {
  app::InstallEventReplay(app::ParseEvents(nlohmann::json::parse(R"([
    {"frame": 1, "event": "touch", "id": 2, "phase": "began", "x": 100, "y": 50.5},
    {"frame": 2, "event": "touch", "id": 2, "phase": "moved", "x": 140, "y": 50.5},
    {"frame": 4, "event": "axis", "axis": "Horizontal", "value": -0.25},
    {"frame": 4, "event": "touch", "id": 2, "phase": "ended", "x": 140, "y": 60},
    {"frame": 4, "event": "touch", "id": 9, "phase": "moved", "x": 0, "y": 0}
  ])")));
  std::vector<std::string> seen;
  auto& eng = engine::Engine::Instance();
  eng.AddLateFrameHook([&] {
    std::string s = std::to_string(engine::Input::GetAxisRaw("Horizontal"));
    for (int i = 0; i < engine::Input::touchCount(); ++i) {
      auto t = engine::Input::GetTouch(i);
      s += " " + std::to_string(t.fingerId) + ":" + std::to_string(static_cast<int>(t.phase)) + "@" +
           std::to_string(static_cast<int>(t.x));
    }
    seen.push_back(s);
  });
  eng.RunFrames(5);
  EXPECT_EQ(seen, (std::vector<std::string>{"0.000000 2:0@100", "0.000000 2:1@140", "0.000000 2:2@140",
                                            "-0.250000 2:3@140", "-0.250000"}));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Warning, "touch: finger 9 has not begun"));
}

TEST(EventReplayInputParse, RefusesBadAxisAndTouchEntries) {
  const char* bad[] = {
      R"([{"frame":1,"event":"axis","value":0.5}])",                        // no axis
      R"([{"frame":1,"event":"axis","axis":"Vertical"}])",                  // no value
      R"([{"frame":1,"event":"axis","axis":"Vertical","value":1.5}])",      // out of range
      R"([{"frame":1,"event":"axis","axis":"Vertical","value":"1"}])",
      R"([{"frame":1,"event":"touch","phase":"began","x":0,"y":0}])",       // no id
      R"([{"frame":1,"event":"touch","id":-1,"phase":"began","x":0,"y":0}])",
      R"([{"frame":1,"event":"touch","id":1.5,"phase":"began","x":0,"y":0}])",
      R"([{"frame":1,"event":"touch","id":1,"phase":"hover","x":0,"y":0}])",
      R"([{"frame":1,"event":"touch","id":1,"phase":"began","x":0}])",      // no y
  };
  for (const char* text : bad)
    EXPECT_THROW(app::ParseEvents(nlohmann::json::parse(text)), std::runtime_error) << text;
}

}  // namespace
