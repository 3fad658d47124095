// GameHost.Trigger from Lua: a character walking through a trigger volume of an object
// template reaches GameLogic.OnTriggerEnter and OnTriggerExit with both objects; a
// missing script function or a script error stays inside the report; a Trigger added by
// the scripts reports, and stops reporting once destroyed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/ObjectTemplate.h"
#include "presentation/Trigger.h"
#include "support/HostFixture.h"

#include <nlohmann/json.hpp>

namespace {

const char* kMain = R"(
log = {}
GameLogic = {}
function GameLogic.OnTriggerEnter(trigger, other) log[#log + 1] = 'enter ' .. trigger.name .. ' ' .. other.name end
function GameLogic.OnTriggerExit(trigger, other) log[#log + 1] = 'exit ' .. trigger.name .. ' ' .. other.name end
function logged() return table.concat(log, ',') end
function Main() end
)";

// Ground, a trigger box at x = 5 and a character at the origin.
const char* kLevel = R"({"name": "level", "children": [
  {"name": "ground", "position": [0, -0.5, 0], "components": [{"type": "Collider", "size": [50, 1, 50]}]},
  {"name": "gate", "position": [5, 1, 0],
   "components": [{"type": "Collider", "size": [2, 2, 2], "trigger": true}, {"type": "GameHost.Trigger"}]},
  {"name": "hero", "position": [0, 0.905, 0], "components": [{"type": "CharacterController", "radius": 0.4, "height": 1.8}]}
]})";

class TriggerTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    WriteScript("Main.lua", kMain);
    Boot(1);
    ASSERT_NE(L(), nullptr);
    engine::Engine::Instance().SetFakeDeltaTime(engine::PhysicsWorld::kFixedStep);
    auto level = engine::ObjectTemplate::Parse(kLevel);
    ASSERT_NE(level, nullptr);
    root_ = level->Instantiate();
    hero_ = root_->transform().Find("hero")->gameObject().GetComponent<engine::CharacterController>();
    ASSERT_NE(hero_, nullptr);
  }
  // Walks the hero 10 units along x in 100 frames, through the gate and out again.
  void WalkThrough() {
    for (int i = 0; i < 100; ++i) {
      hero_->Move({0.1f, -0.01f, 0});
      RunFrames(1);
    }
  }
  std::string Log() { return Eval<std::string>("logged()"); }

  std::shared_ptr<engine::GameObject> root_;
  std::shared_ptr<engine::CharacterController> hero_;
};

TEST_F(TriggerTest, CharacterWalkingThroughReportsEnterThenExitToTheScripts) {
  WalkThrough();
  EXPECT_EQ(Log(), "enter gate hero,exit gate hero");
}

TEST_F(TriggerTest, MissingScriptFunctionsMakeTheContactDoNothing) {
  Run("GameLogic = nil");
  WalkThrough();
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(Logged("GameLogic.OnTriggerEnter"));
}

TEST_F(TriggerTest, ScriptErrorIsLoggedAndTheExitIsStillReported) {
  Run("function GameLogic.OnTriggerEnter() error('boom in enter') end");
  WalkThrough();
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "boom in enter"));
  EXPECT_EQ(Log(), "exit gate hero");
}

TEST_F(TriggerTest, TriggerAddedByTheScriptsReportsUntilDestroyed) {
  auto zone = engine::GameObject::Create("zone");
  zone->transform().SetPosition({0, 1, 4});
  engine::ComponentFactory::Create("Collider", *zone, nlohmann::json::parse(R"({"size": [2, 2, 2], "trigger": true})"));
  Run("zoneTrigger = GameHost.Trigger.Add(EngineApi.GameObject.Find('zone'))");
  auto trigger = zone->GetComponent<GameHost::Trigger>();
  ASSERT_NE(trigger, nullptr);
  auto walk = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      hero_->Move({0, -0.01f, 0.1f});
      RunFrames(1);
    }
  };
  walk(40);
  EXPECT_EQ(Log(), "enter zone hero");
  engine::Destroy(trigger);
  walk(40);
  EXPECT_EQ(Log(), "enter zone hero");
  EXPECT_TRUE(Eval<bool>("IsNull(zoneTrigger)"));
}

}  // namespace
