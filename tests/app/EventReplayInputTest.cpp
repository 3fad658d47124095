// The events file's axis and touch kinds: read, checked, and delivered in their frames.
#include "support/FreshEngine.h"
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/EventReplay.h"
#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/frame/Input.h"

namespace {

class EventReplayInputTest : public testsupport::FreshEngineTest {};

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
      R"([{"frame":1,"event":"touch","id":256,"phase":"began","x":0,"y":0}])",  // id out of range
      R"([{"frame":1,"event":"touch","id":1,"x":0,"y":0}])",                // no phase
      R"([{"frame":1,"event":"touch","id":-1,"phase":"began","x":0,"y":0}])",
      R"([{"frame":1,"event":"touch","id":1.5,"phase":"began","x":0,"y":0}])",
      R"([{"frame":1,"event":"touch","id":1,"phase":"hover","x":0,"y":0}])",
      R"([{"frame":1,"event":"touch","id":1,"phase":"began","x":0}])",      // no y
  };
  for (const char* text : bad)
    EXPECT_THROW(app::ParseEvents(nlohmann::json::parse(text)), std::runtime_error) << text;
}

}  // namespace

#include "engine/frame/Time.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Collider.h"
#include "engine/scene/GameObject.h"

namespace {

// Steers by the raw axes, as the game's character does: camera-free, x by Horizontal and
// z by Vertical, falling while in the air.
class AxisWalker : public engine::Component {
 public:
  void Update() override {
    auto controller = gameObject().GetComponent<engine::CharacterController>();
    const float dt = static_cast<float>(engine::Time::deltaTime());
    const glm::vec3 wanted(engine::Input::GetAxisRaw("Horizontal"), 0, engine::Input::GetAxisRaw("Vertical"));
    const int flags = controller->Move((wanted * 4.0f + glm::vec3(0, fall, 0)) * dt);
    fall = (flags & engine::CollidedBelow) ? 0.0f : fall - 10.0f * dt;
  }
  float fall = 0;
};

// The same events file gives the same path on every run and machine: the positions at
// given frames are pinned.
TEST_F(EventReplayInputTest, AnEventsFileSteersACharacterAlongThePinnedPath) {
  auto run = [] {
    engine::Engine::Reset();
    auto ground = engine::GameObject::Create("ground");
    ground->transform().SetPosition({0, -0.5f, 0});
    ground->AddComponent<engine::Collider>()->SetShape(engine::ColliderShape::Box({100, 1, 100}));
    auto wall = engine::GameObject::Create("wall");
    wall->transform().SetPosition({0, 1, 6});
    wall->AddComponent<engine::Collider>()->SetShape(engine::ColliderShape::Box({20, 2, 1}));
    auto hero = engine::GameObject::Create("hero");
    hero->transform().SetPosition({0, 1.5f, 0});  // dropped from half a unit
    hero->AddComponent<engine::CharacterController>();
    hero->AddComponent<AxisWalker>();
    app::InstallEventReplay(app::ParseEvents(nlohmann::json::parse(R"([
      {"frame": 10, "event": "axis", "axis": "Vertical", "value": 1},
      {"frame": 40, "event": "axis", "axis": "Horizontal", "value": -0.5},
      {"frame": 100, "event": "axis", "axis": "Vertical", "value": 0},
      {"frame": 130, "event": "axis", "axis": "Horizontal", "value": 0}
    ])")));
    engine::Engine::Instance().SetFakeDeltaTime(1.0 / 60.0);
    std::vector<glm::vec3> at;
    for (int frames : {9, 30, 60, 30, 20}) {
      engine::Engine::Instance().RunFrames(frames);
      at.push_back(hero->transform().position());
    }
    return at;
  };
  const auto first = run();
  const auto second = run();
  EXPECT_EQ(first, second);
  // Falling, landed and walking up, turning left, stopped by the wall (radius 0.5 from
  // its face at z = 5.5) and sliding along it, standing still.
  const glm::vec3 pinned[] = {{0, 1.4f, 0}, {0, 1.0008f, 2.0f}, {-2.0f, 1.0008f, 5.0f}, {-3.0f, 1.0008f, 5.0f}, {-3.0f, 1.0008f, 5.0f}};
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_NEAR(first[i].x, pinned[i].x, 1e-3f) << i;
    EXPECT_NEAR(first[i].y, pinned[i].y, 1e-3f) << i;
    EXPECT_NEAR(first[i].z, pinned[i].z, 1e-3f) << i;
  }
}

}  // namespace
