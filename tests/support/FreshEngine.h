#pragma once
// A test on a fresh engine: every piece of process state reset before and after, the log
// cleared and kept off standard error while the test runs.
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/base/Log.h"

namespace testsupport {

class FreshEngineTest : public ::testing::Test {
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

}  // namespace testsupport
