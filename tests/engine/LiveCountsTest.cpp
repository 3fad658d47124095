// Live counts changed on several threads: the total holds what running threads counted
// and what ended threads left behind.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/base/LiveCounts.h"

namespace {

TEST(LiveCountsTest, TheTotalSumsRunningAndEndedThreads) {
  const int64_t before = engine::LiveTotal(engine::LiveKind::Boxes);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 10000; ++i) engine::CountLive(engine::LiveKind::Boxes, 1);
      for (int i = 0; i < 2500; ++i) engine::CountLive(engine::LiveKind::Boxes, -1);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(engine::LiveTotal(engine::LiveKind::Boxes), before + 4 * 7500);
  // Made on one thread, freed on another (a box collected elsewhere): the total is right.
  std::thread([] { engine::CountLive(engine::LiveKind::Boxes, -30000); }).join();
  EXPECT_EQ(engine::LiveTotal(engine::LiveKind::Boxes), before);
}

}  // namespace
