// The tweening library without Lua: the ease table, counts and pooling, and callbacks
// that kill or make tweens while the manager runs them.
#include "support/FreshEngine.h"
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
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

// Receives batched values as (key, value) in order; stops at the first stale entry.
struct RecordingBatch final : BatchReceiver {
  std::vector<std::pair<int32_t, float>> got;
  size_t Deliver(const void*, BatchEntry* entries, size_t count) override {
    for (size_t k = 0; k < count; ++k) {
      if (entries[k].skip) return k;
      got.emplace_back(entries[k].key, static_cast<float>(entries[k].value));
    }
    return count;
  }
};

// A batched float tween gives the same values on the same frames as an unbatched twin
// while both are changed between frames (ease, loops, yoyo, a second delay, the end by
// Kill(complete)): the frames that only hand on a value and those with more to do
// agree.
TEST_F(TweenManagerTest, BatchedTweenFollowsEveryChangeLikeAnUnbatchedOne) {
  RecordingBatch batch;
  std::vector<float> batched, plain;
  auto make = [&](std::vector<float>& out) {
    return m.To(1, [] { return Value(2, 0, 0, 0); }, [&out](const Value& v) { out.push_back(v.x); },
                Value(12, 0, 0, 0), 0.5);
  };
  const TweenId a = make(batched);
  const TweenId b = make(plain);
  m.SetBatch(a, &batch, 7);
  auto both = [&](auto&& change) {
    change(a);
    change(b);
  };
  for (int frame = 0; frame < 60; ++frame) {
    if (frame == 4) both([&](TweenId id) { m.SetEase(id, Ease::InOutCubic); });
    if (frame == 9) both([&](TweenId id) { m.SetLoops(id, -1, LoopType::Yoyo); });
    if (frame == 10) both([&](TweenId id) { m.SetDelay(id, 0.3); });  // started already: no delay
    if (frame == 25) both([&](TweenId id) { m.SetEase(id, Ease::Linear); });
    if (frame == 41) both([&](TweenId id) { m.SetLoops(id, 5, LoopType::Restart); });
    if (frame == 57) both([&](TweenId id) { m.Kill(id, true); });
    m.Update(1.0 / 30);
    for (const auto& [key, value] : batch.got) {
      EXPECT_EQ(key, 7);
      batched.push_back(value);
    }
    batch.got.clear();
    ASSERT_EQ(batched.size(), plain.size()) << "frame " << frame;
  }
  EXPECT_EQ(batched, plain);
  EXPECT_GT(plain.size(), 50u);
  EXPECT_FALSE(m.IsAlive(a));
  EXPECT_EQ(m.ActiveCount(), 0);
}

// A batched tween whose slot was freed and reused by a new tween gives the new tween's
// values, not the old one's.
TEST_F(TweenManagerTest, ReusedSlotOfABatchedTweenStartsFresh) {
  RecordingBatch batch;
  const TweenId old = Float(0, 1, 1);
  m.SetBatch(old, &batch, 1);
  m.Update(0.25);
  m.Update(0.25);
  ASSERT_EQ(batch.got.size(), 1u);  // the first frame went to the sink
  m.Kill(old);
  const TweenId fresh = Float(100, 200, 1);
  ASSERT_EQ(fresh.index, old.index);
  m.SetEase(fresh, Ease::Linear);
  m.SetBatch(fresh, &batch, 2);
  seen.clear();
  batch.got.clear();
  m.Update(0.5);
  m.Update(0.25);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FLOAT_EQ(seen[0], 150);
  ASSERT_EQ(batch.got.size(), 1u);
  EXPECT_EQ(batch.got[0].first, 2);
  EXPECT_FLOAT_EQ(batch.got[0].second, 175);
}

// One frame's run of batched tweens of several eases: each value follows its own ease,
// as the unbatched twins' do.
TEST_F(TweenManagerTest, BatchedRunOfMixedEasesGivesEachTweenItsOwnCurve) {
  RecordingBatch batch;
  const Ease eases[] = {Ease::OutQuad, Ease::OutQuad, Ease::InCubic, Ease::Linear, Ease::OutBounce, Ease::OutQuad};
  constexpr int kCount = sizeof eases / sizeof eases[0];
  std::vector<std::vector<float>> plain(kCount);
  for (int twin = 0; twin < 2; ++twin) {
    for (int k = 0; k < kCount; ++k) {
      const TweenId id = m.To(1, [k] { return Value(static_cast<float>(k), 0, 0, 0); },
                              [&plain, k, twin](const Value& v) {
                                if (twin) plain[k].push_back(v.x);
                              },
                              Value(100.0f + k, 0, 0, 0), 1);
      m.SetEase(id, eases[k]);
      if (!twin) m.SetBatch(id, &batch, k);
    }
  }
  m.Update(0.1);  // the start frame goes to the sinks
  for (int frame = 0; frame < 5; ++frame) {
    batch.got.clear();
    m.Update(0.1);
    ASSERT_EQ(batch.got.size(), static_cast<size_t>(kCount));
    for (int k = 0; k < kCount; ++k) {
      EXPECT_EQ(batch.got[k].first, k);
      EXPECT_EQ(batch.got[k].second, plain[k].back()) << "tween " << k << " frame " << frame;
    }
  }
}

// Batched tweens of several owners reach the receiver with their own owner in slot order,
// also after one owner's tweens were dropped and a new owner's took their slots.
TEST_F(TweenManagerTest, BatchedValuesGoOutWithTheirOwner) {
  struct OwnerBatch final : BatchReceiver {
    std::vector<std::pair<const void*, int32_t>> got;
    size_t Deliver(const void* owner, BatchEntry* entries, size_t count) override {
      for (size_t k = 0; k < count; ++k) got.emplace_back(owner, entries[k].key);
      return count;
    }
  } batch;
  const int a = 0, b = 0, c = 0;
  auto make = [&](const void* owner, int32_t key) {
    const TweenId id = Float(0, 1, 10);
    m.SetOwner(id, owner);
    m.SetBatch(id, &batch, key);
  };
  auto frame = [&] {
    batch.got.clear();
    m.Update(0.1);
    return batch.got;
  };
  using Got = decltype(batch.got);
  make(&a, 1);
  make(&a, 2);
  make(&b, 3);
  make(&a, 4);
  frame();  // the start frame goes to the sinks
  EXPECT_EQ(frame(), (Got{{&a, 1}, {&a, 2}, {&b, 3}, {&a, 4}}));
  m.KillOwnedBy(&a);
  make(&c, 5);  // the slots freed last are reused first: 5 in the fourth, 6 in the second
  make(&c, 6);
  frame();
  EXPECT_EQ(frame(), (Got{{&c, 6}, {&b, 3}, {&c, 5}}));
}

// Frames that end a hair before a loop's end, on it, and past it: a batched tween hands
// on the same values on the same frames as its unbatched twin, and both end together.
TEST_F(TweenManagerTest, BatchedTweenNearALoopEndAgreesWithTheUnbatchedOne) {
  const double frames[] = {0.5, 0.5 - 4e-6, 2e-6, 1.5e-6, 0.25, 0.75 - 1e-7, 1e-7, 0.3};
  RecordingBatch batch;
  std::vector<float> batched, plain;
  auto make = [&](std::vector<float>& out) {
    const TweenId id = m.To(1, [] { return Value(0, 0, 0, 0); }, [&out](const Value& v) { out.push_back(v.x); },
                            Value(8, 0, 0, 0), 1);
    m.SetLoops(id, 2, LoopType::Yoyo);
    return id;
  };
  const TweenId a = make(batched);
  const TweenId b = make(plain);
  m.SetBatch(a, &batch, 1);
  for (double dt : frames) {
    m.Update(dt);
    for (const auto& got : batch.got) batched.push_back(got.second);
    batch.got.clear();
    ASSERT_EQ(batched, plain) << "after a frame of " << dt;
    EXPECT_EQ(m.IsAlive(a), m.IsAlive(b));
  }
  EXPECT_FALSE(m.IsAlive(a));
}

}  // namespace
