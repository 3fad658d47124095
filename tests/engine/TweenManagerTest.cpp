// The tweening library without Lua: the ease table, counts and pooling, and callbacks
// that kill or make tweens while the manager runs them.
#include "support/FreshEngine.h"
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/tween/TweenManager.h"

namespace {

using namespace engine::tween;

class TweenManagerTest : public testsupport::FreshEngineTest {
 protected:
  TweenManager& m = TweenManager::Instance();
  std::vector<float> seen;
  TweenId Float(float from, float to, double duration) {
    return m.To(1, [from] { return Value(from, 0, 0, 0); }, [this](const Value& v) { seen.push_back(v.x); },
                Value(to, 0, 0, 0), duration);
  }
};

// Every kind starts at 0 and ends at 1 exactly; names are unique and in value order.
TEST_F(TweenManagerTest, EveryEaseRunsFromZeroToOne) {
  std::set<std::string> names;
  int expected = 0;
  for (const auto& e : EaseNames()) {
    EXPECT_EQ(static_cast<int>(e.ease), expected++);
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_EQ(Evaluate(e.ease, 0), 0) << e.name;
    EXPECT_EQ(Evaluate(e.ease, 1), 1) << e.name;
    EXPECT_TRUE(std::isfinite(Evaluate(e.ease, 0.37f))) << e.name;
  }
  EXPECT_FLOAT_EQ(Evaluate(Ease::Linear, 0.25f), 0.25f);
  EXPECT_FLOAT_EQ(Evaluate(Ease::InQuad, 0.5f), 0.25f);
  EXPECT_FLOAT_EQ(Evaluate(Ease::OutQuad, 0.5f), 0.75f);
  EXPECT_GT(Evaluate(Ease::OutBack, 0.8f), 1.0f);  // overshoots
  EXPECT_FALSE(EaseFromInt(-1));
  EXPECT_FALSE(EaseFromInt(static_cast<int64_t>(EaseNames().size())));
}

TEST_F(TweenManagerTest, CountsFollowTheTweensAndSlotsAreReused) {
  TweenId a = Float(0, 1, 0.1);
  TweenId b = Float(0, 1, 1);
  m.SetDelay(b, 0.5);
  EXPECT_EQ(m.ActiveCount(), 2);
  EXPECT_EQ(PlayingCount(), 1);
  EXPECT_EQ(PooledCount(), 0);
  m.Update(0.2);
  EXPECT_FALSE(m.IsAlive(a));
  EXPECT_EQ(m.ActiveCount(), 1);
  EXPECT_EQ(PooledCount(), 1);
  TweenId c = Float(0, 1, 1);
  EXPECT_EQ(c.index, a.index);
  EXPECT_NE(c.generation, a.generation);
  EXPECT_EQ(PooledCount(), 0);
  m.Kill(a);  // stale: c lives on
  EXPECT_TRUE(m.IsAlive(c));
}

// A sink that kills its own tween, and an action that starts a new tween: the dying
// tween's callable is freed only after it returned, the new one starts next update.
TEST_F(TweenManagerTest, CallbacksMayKillTheirTweenAndStartNewOnes) {
  TweenId self{};
  int calls = 0;
  self = m.To(1, [] { return Value(0); }, [&](const Value&) { ++calls; m.Kill(self); }, Value(1), 1);
  TweenId next{};
  TweenId first = Float(0, 1, 0.1);
  m.SetOnComplete(first, [&] { next = Float(5, 6, 1); });
  m.Update(0.1);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(m.IsAlive(self));
  EXPECT_TRUE(m.IsAlive(next));
  const size_t before = seen.size();
  m.Update(0.5);
  EXPECT_EQ(seen.size(), before + 1);
  EXPECT_EQ(calls, 1);
}

TEST_F(TweenManagerTest, ThrowingSinkIsLoggedAndTheTweenGoesOn) {
  int calls = 0;
  m.To(1, [] { return Value(0); }, [&](const Value&) { ++calls; throw std::runtime_error("sink broke"); }, Value(1), 1);
  TweenId other = Float(0, 10, 1);
  m.Update(0.5);
  m.Update(0.25);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(engine::Log::Contains("tween callback failed: sink broke"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FLOAT_EQ(seen[1], 10 * (1 - 0.25f * 0.25f));  // OutQuad at 3/4
  EXPECT_TRUE(m.IsAlive(other));
}

// A huge frame over an endless tiny loop costs one step, not one per loop.
TEST_F(TweenManagerTest, LongFrameOverManyLoopsIsOneStep) {
  TweenId t = Float(0, 1, 1e-9);
  m.SetLoops(t, -1);
  m.Update(1e6);
  EXPECT_TRUE(m.IsAlive(t));
  EXPECT_EQ(seen.size(), 1u);
  TweenId counted = Float(0, 1, 1e-9);
  m.SetLoops(counted, 1000000000);
  m.Update(1e6);
  EXPECT_FALSE(m.IsAlive(counted));
}

}  // namespace
