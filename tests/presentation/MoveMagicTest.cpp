// MoveMagic on the host's fixed clock (1/30 s a frame): a timed flight slows as it nears
// and ends within 1 unit, deactivated and back in the "Effect" pool; an untimed one takes
// its speed from GameLogic.GetAniSpeed (none: it stands still); a lost target ends the
// flight; the effect faces its target and stays sound when it sits on it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/scene/GameObject.h"
#include "engine/scene/ObjectPool.h"
#include "engine/scene/ObjectTemplate.h"
#include "engine/scene/Transform.h"
#include "presentation/MoveMagic.h"
#include "support/HostFixture.h"

namespace {

using engine::GameObject;
using engine::SpawnPool;

const char* kMain = R"(
GameLogic = {}
function GameLogic.GetAniSpeed() return 3 end
function Main() end
)";

class MoveMagicTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    WriteScript("Main.lua", kMain);
    Boot(1);
    ASSERT_NE(L(), nullptr);
    pool_ = GameObject::Create("EffectPool")->AddComponent<SpawnPool>();
    ASSERT_TRUE(pool_->SetPoolName("Effect"));
    pool_->AddPrefab(engine::ObjectTemplate::Parse(R"({"name": "Bolt"})"));
    target_ = GameObject::Create("enemy");
    target_->transform().SetPosition({10, 0, 0});
    effect_ = pool_->Spawn("Bolt", glm::vec3(0), glm::quat(1, 0, 0, 0));
    ASSERT_NE(effect_, nullptr);
  }
  float X() const { return effect_->transform().position().x; }

  std::shared_ptr<SpawnPool> pool_;
  std::shared_ptr<GameObject> target_, effect_;
};

// Duration 1: each frame covers a thirtieth of the distance left, so the distance after
// n frames is 10 (29/30)^n; it first starts a frame within 1 unit at frame 69.
TEST_F(MoveMagicTest, TimedFlightSlowsAsItNearsAndReturnsToThePoolWithinOneUnit) {
  auto magic = MoveMagic::Fly(*effect_, target_, 1.0f);
  ASSERT_NE(magic, nullptr);
  RunFrames(1);
  EXPECT_NEAR(X(), 10.0 / 30, 1e-4);
  RunFrames(1);
  EXPECT_NEAR(X(), 10 - 10 * std::pow(29.0 / 30, 2), 1e-4);
  EXPECT_NEAR(effect_->transform().forward().x, 1, 1e-4);
  RunFrames(66);
  EXPECT_TRUE(effect_->activeSelf());
  EXPECT_EQ(pool_->DespawnedCount("Bolt"), 0);
  RunFrames(1);
  EXPECT_FALSE(effect_->activeSelf());
  EXPECT_EQ(pool_->DespawnedCount("Bolt"), 1);
  EXPECT_EQ(pool_->SpawnedCount("Bolt"), 0);
  EXPECT_NEAR(X(), 10 - 10 * std::pow(29.0 / 30, 69), 1e-3);
}

// Duration 0: 3 units a second from the scripts, a tenth of a unit a frame.
TEST_F(MoveMagicTest, UntimedFlightMovesAtTheScriptsSpeed) {
  MoveMagic::Fly(*effect_, target_, 0.0f);
  RunFrames(10);
  EXPECT_NEAR(X(), 1.0, 1e-4);
}

TEST_F(MoveMagicTest, UntimedFlightStandsStillWithoutTheScriptFunction) {
  Run("GameLogic.GetAniSpeed = nil");
  MoveMagic::Fly(*effect_, target_, 0.0f);
  RunFrames(10);
  EXPECT_EQ(X(), 0);
  EXPECT_TRUE(effect_->activeSelf());
  EXPECT_TRUE(Logged("GameLogic.GetAniSpeed"));
}

TEST_F(MoveMagicTest, FailingOrNonNumericSpeedCountsAsZero) {
  for (const char* body : {"error('no speed')", "return 'fast'"}) {
    Run(std::string("function GameLogic.GetAniSpeed() ") + body + " end");
    MoveMagic::Fly(*effect_, target_, 0.0f);
    RunFrames(3);
    EXPECT_EQ(X(), 0) << body;
    EXPECT_TRUE(effect_->activeSelf());
  }
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "no speed"));
}

TEST_F(MoveMagicTest, LostTargetEndsTheFlight) {
  MoveMagic::Fly(*effect_, target_, 1.0f);
  RunFrames(3);
  engine::Destroy(target_);
  RunFrames(1);
  EXPECT_FALSE(effect_->activeSelf());
  EXPECT_EQ(pool_->DespawnedCount("Bolt"), 1);
}

// An effect that starts on its target keeps a sound rotation and ends at once.
TEST_F(MoveMagicTest, EffectOnItsTargetKeepsItsRotationAndArrives) {
  effect_->transform().SetPosition({10, 0, 0});
  const glm::quat before = effect_->transform().rotation();
  MoveMagic::Fly(*effect_, target_, 1.0f);
  RunFrames(1);
  const glm::quat after = effect_->transform().rotation();
  EXPECT_TRUE(std::isfinite(after.w) && std::isfinite(after.x));
  EXPECT_NEAR(glm::dot(before, after), 1, 1e-5);
  EXPECT_FALSE(effect_->activeSelf());
  EXPECT_EQ(pool_->DespawnedCount("Bolt"), 1);
}

// The pool of a finished scene is gone: the effect is still deactivated, and the flight
// hands it to the pool that carries the name now.
TEST_F(MoveMagicTest, DeadPoolIsLookedUpAgainOnArrival) {
  auto magic = MoveMagic::Fly(*effect_, target_, 0.0f);
  RunFrames(1);
  ASSERT_EQ(magic->effectSpawnPool.lock(), pool_);
  effect_->transform().SetParent(nullptr);
  engine::Destroy(pool_->gameObjectPtr());
  RunFrames(1);
  auto next = GameObject::Create("NextPool")->AddComponent<SpawnPool>();
  ASSERT_TRUE(next->SetPoolName("Effect"));
  magic->target = effect_;  // arrives at once
  RunFrames(1);
  EXPECT_FALSE(effect_->activeSelf());
  EXPECT_EQ(magic->effectSpawnPool.lock(), next);
}

}  // namespace
