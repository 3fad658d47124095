// The Android UI thread substitute runs one loop at most: work posted after the loop was
// stopped from its own work waits for that work instead of running beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "engine/platform/UiThread.h"

namespace {

using engine::java::UiThread;

TEST(UiThreadTest, StopFromItsOwnWorkLeavesOneLoopForLaterWork) {
  std::promise<void> stopped, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> firstRunning{false};
  std::atomic<int> concurrent{0};
  std::atomic<bool> laterRan{false};

  UiThread::Post([&] {
    firstRunning = true;
    UiThread::Stop();  // from its own work: returns at once
    stopped.set_value();
    released.wait_for(std::chrono::seconds(10));
    firstRunning = false;
  });
  stopped.get_future().wait();
  UiThread::Post([&] {
    if (firstRunning) ++concurrent;
    laterRan = true;
  });
  // Give a second loop (the fault) every chance to run the later work now.
  for (int i = 0; i < 50 && !laterRan; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  release.set_value();
  UiThread::WaitIdle();
  for (int i = 0; i < 500 && !laterRan; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(laterRan);
  EXPECT_EQ(concurrent, 0) << "the later work ran while the first was still running";
  UiThread::Stop();
}

}  // namespace
