#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <numeric>
#include <random>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/GameThreadQueue.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"

using GameHost::GameThreadQueue;

class GameThreadQueueTest : public ::testing::Test {
 protected:
  // A frame budget that no test here reaches, unless the test sets its own.
  void SetUp() override { Start(600000); }
  void TearDown() override {
    GameThreadQueue::Shutdown();
    engine::Settings::Clear();
  }
  static void Start(int64_t budgetMs) {
    engine::Settings::SetValue("gameThreadFrameBudgetMs", budgetMs);
    GameThreadQueue::Init();
    engine::Log::ClearEntries();
  }
};

TEST_F(GameThreadQueueTest, PostsDroppedWithoutQueue) {
  GameThreadQueue::Shutdown();
  int runs = 0;
  GameThreadQueue::Dispatch([&] { ++runs; });
  GameThreadQueue::Init();
  GameThreadQueue::Update();
  EXPECT_EQ(runs, 0);
}

TEST_F(GameThreadQueueTest, InitDropsPendingActions) {
  int runs = 0;
  GameThreadQueue::Dispatch([&] { ++runs; });
  GameThreadQueue::Init();
  GameThreadQueue::Update();
  EXPECT_EQ(runs, 0);
}

TEST_F(GameThreadQueueTest, ActionPostedByActionRunsNextFrame) {
  std::vector<int> order;
  GameThreadQueue::Dispatch([&] {
    order.push_back(1);
    GameThreadQueue::Dispatch([&] { order.push_back(2); });
  });
  GameThreadQueue::Update();
  EXPECT_EQ(order, std::vector<int>({1}));
  GameThreadQueue::Update();
  EXPECT_EQ(order, std::vector<int>({1, 2}));
}

TEST_F(GameThreadQueueTest, ThrowingActionIsLoggedAndBatchGoesOn) {
  std::vector<int> order;
  GameThreadQueue::Dispatch([&] { order.push_back(1); });
  GameThreadQueue::Dispatch([] { throw std::runtime_error("boom"); });
  GameThreadQueue::Dispatch([&] { order.push_back(3); });
  GameThreadQueue::Update();
  EXPECT_EQ(order, std::vector<int>({1, 3}));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "GameThreadQueue receive a exception.\n error=boom \n stack="));
}

TEST_F(GameThreadQueueTest, PostsFromManyThreadsRunOnceInLockOrder) {
  constexpr int kThreads = 8, kPerThread = 500;
  std::mutex orderLock;
  std::vector<int> appendOrder;  // order in which posts were made, recorded under the same serialisation
  std::vector<int> runOrder;
  std::vector<std::thread> threads;
  std::atomic<int> next{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        std::lock_guard lock(orderLock);  // makes the append order observable
        int id = next++;
        appendOrder.push_back(id);
        GameThreadQueue::Dispatch([&runOrder, id] { runOrder.push_back(id); });
      }
    });
  for (auto& th : threads) th.join();
  GameThreadQueue::Update();
  EXPECT_EQ(runOrder, appendOrder);
  GameThreadQueue::Update();
  EXPECT_EQ(runOrder.size(), static_cast<size_t>(kThreads * kPerThread));
}

// An action that drains the queue itself (a script calling GameManager:Update) lets the
// nested drain go on with the next action in posting order (2, taken by the outer drain
// already), not with the newest (3, posted while 1 ran).
TEST_F(GameThreadQueueTest, NestedUpdateKeepsPostingOrder) {
  std::vector<int> order;
  GameThreadQueue::Dispatch([&] {
    order.push_back(1);
    GameThreadQueue::Dispatch([&] { order.push_back(3); });
    GameThreadQueue::Update();
  });
  GameThreadQueue::Dispatch([&] { order.push_back(2); });
  GameThreadQueue::Update();
  EXPECT_EQ(order, std::vector<int>({1, 2, 3}));
  GameThreadQueue::Update();
  EXPECT_EQ(order, std::vector<int>({1, 2, 3}));  // each ran once
}

// A frame whose budget is spent leaves the rest, in order, to the next frames; the
// first waiting action always runs, so a zero budget still makes progress.
TEST_F(GameThreadQueueTest, SpentBudgetLeavesTheRestForTheNextFrame) {
  Start(0);
  std::vector<int> order;
  for (int i = 1; i <= 3; ++i) GameThreadQueue::Dispatch([&order, i] { order.push_back(i); });
  GameThreadQueue::Update();
  EXPECT_EQ(order, std::vector<int>({1}));
  EXPECT_EQ(GameThreadQueue::Pending(), 2u);
  GameThreadQueue::Update();
  GameThreadQueue::Update();
  EXPECT_EQ(order, std::vector<int>({1, 2, 3}));
  EXPECT_EQ(GameThreadQueue::Pending(), 0u);
}

// Whatever mix of posting from actions, nested drains and spent budgets: every action
// runs exactly once, in posting order (ids are handed out at posting time).
TEST_F(GameThreadQueueTest, EveryActionRunsOnceInPostingOrderWhoeverDrains) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    Start(seed % 2 ? 0 : 600000);
    std::mt19937 rng(seed);
    std::vector<int> order;
    int nextId = 0;
    std::function<void()> post = [&] {
      const int id = nextId++;
      const bool posts = rng() % 3 == 0, drains = rng() % 4 == 0;
      GameThreadQueue::Dispatch([&, id, posts, drains] {
        order.push_back(id);
        if (posts && nextId < 400) post();
        if (drains) GameThreadQueue::Update();
      });
    };
    for (int i = 0; i < 30; ++i) post();
    for (int frame = 0; frame < 2000 && GameThreadQueue::Pending() > 0; ++frame) GameThreadQueue::Update();
    ASSERT_EQ(GameThreadQueue::Pending(), 0u) << "seed " << seed;
    std::vector<int> expected(static_cast<size_t>(nextId));
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected) << "seed " << seed;
  }
}

// Actions kept in place and on the heap (larger than the in-place room) both run once
// and release what they hold exactly once, also when dropped unrun by Init.
TEST_F(GameThreadQueueTest, ActionsOfAnySizeRunOnceAndReleaseWhatTheyHold) {
  auto held = std::make_shared<int>(0);
  struct Big {
    std::shared_ptr<int> p;
    char pad[GameHost::QueueTask::kInline] = {};
    void operator()() const { ++*p; }
  };
  for (int round = 0; round < 2; ++round) {
    GameThreadQueue::Dispatch([p = held] { ++*p; });
    GameThreadQueue::Dispatch(Big{held});
    GameThreadQueue::Dispatch(std::function<void()>());  // empty: not an action
    EXPECT_EQ(GameThreadQueue::Pending(), 2u);
    EXPECT_EQ(held.use_count(), 3);
    if (round == 0) {
      GameThreadQueue::Update();
      EXPECT_EQ(*held, 2);
    } else {
      Start(600000);  // drops them unrun
      EXPECT_EQ(*held, 2);
    }
    EXPECT_EQ(held.use_count(), 1);
  }
}
