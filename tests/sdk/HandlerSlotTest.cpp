// Handler slots: a chain called in the order handlers were added, replaced outright by
// Set, and subscriptions from many threads at once that all land.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sdk/HarborEvent.h"

using GameHost::HandlerSlot;

// Each test records handler calls in a string or counter that outlives the slot's chain and
// compares it after Invoke. The first edits the chain between calls, the second edits it from
// inside a running handler, and the third edits it from eight threads. Invoke in that last test
// runs only after the joins, so the count is taken from a settled chain.
TEST(HandlerSlotTest, AChainRunsInOrderAndSetReplacesIt) {
  HandlerSlot slot;
  std::string seen;
  EXPECT_FALSE(slot.HasHandler());
  EXPECT_FALSE(slot.Invoke("x"));
  auto a = slot.Subscribe([&](const std::string& p) { seen += "a" + p; });
  slot.Subscribe([&](const std::string& p) { seen += "b" + p; });
  EXPECT_TRUE(slot.Invoke("1"));
  EXPECT_EQ(seen, "a1b1");
  slot.Unsubscribe(a);
  slot.Unsubscribe(a);  // a second time: nothing
  slot.Invoke("2");
  EXPECT_EQ(seen, "a1b1b2");
  slot.Set([&](const std::string& p) { seen += "c" + p; });
  slot.Invoke("3");
  EXPECT_EQ(seen, "a1b1b2c3") << "Set leaves only its handler";
  slot.Set(nullptr);
  EXPECT_FALSE(slot.HasHandler());
}

TEST(HandlerSlotTest, AHandlerThatReplacesItsSlotFinishesTheCurrentChain) {
  HandlerSlot slot;
  std::string seen;
  slot.Subscribe([&](const std::string&) {
    seen += "a";
    // The running Invoke still reaches the second handler and gives "ab"; the replacement shows
    // only in the next Invoke, which adds "new".
    slot.Set([&](const std::string&) { seen += "new"; });
  });
  slot.Subscribe([&](const std::string&) { seen += "b"; });
  slot.Invoke("");
  slot.Invoke("");
  EXPECT_EQ(seen, "abnew");
}

TEST(HandlerSlotTest, SubscriptionsFromManyThreadsAllLand) {
  HandlerSlot slot;
  constexpr int kThreads = 8, kEach = 200;
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      std::vector<HandlerSlot::SubscriptionId> mine;
      for (int i = 0; i < kEach; ++i) mine.push_back(slot.Subscribe([&](const std::string&) { ++calls; }));
      // Each thread drops indexes 0, 2, up to 198 and keeps 100, so one Invoke counts 8 * 200 / 2
      // = 800.
      for (int i = 0; i < kEach; i += 2) slot.Unsubscribe(mine[i]);  // remove every other one
    });
  for (auto& t : threads) t.join();
  slot.Invoke("");
  EXPECT_EQ(calls.load(), kThreads * kEach / 2);
}
