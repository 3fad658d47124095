#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "boot/BootSteps.h"
#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/scene/GameObject.h"

namespace {

using GameHost::BootStep;
using GameHost::RunBootSteps;

// A manager whose Init throws the first time (the engine logs it and goes on).
class FailingManager : public GameHost::MonoSingleton<FailingManager> {
 protected:
  void Init() override { throw std::runtime_error("no device"); }
};
class WorkingManager : public GameHost::MonoSingleton<WorkingManager> {};

class BootStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    engine::Log::ClearEntries();
    engine::Log::SetEchoToStderr(false);
    owner_ = engine::GameObject::Create("Owner");
  }
  void TearDown() override {
    engine::Engine::Reset();
    engine::Log::SetEchoToStderr(true);
  }
  // The "boot ..." lines of the log, in order.
  static std::vector<std::string> BootLines() {
    std::vector<std::string> lines;
    for (const auto& entry : engine::Log::Entries())
      if (entry.text.starts_with("boot ")) lines.push_back(entry.text);
    return lines;
  }
  std::shared_ptr<engine::GameObject> owner_;
  std::vector<std::string> ran_;
  BootStep Record(const char* name) {
    return {name, [this, name] { ran_.push_back(name); }};
  }
};

TEST_F(BootStepsTest, StepsRunInOrderAndEachIsLogged) {
  EXPECT_TRUE(RunBootSteps("stage", owner_.get(), {Record("one"), Record("two"), Record("three")}));
  EXPECT_EQ(ran_, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(BootLines(), (std::vector<std::string>{"boot stage: one", "boot stage: two", "boot stage: three"}));
  EXPECT_FALSE(engine::Log::Contains(engine::LogLevel::Error, "boot"));
}

// A step that fails, in each way a step fails: the later steps do not run and the
// failure is logged with the step's name.
TEST_F(BootStepsTest, AFailingStepStopsTheLaterOnesAndIsLoggedByName) {
  struct Case {
    const char* name;
    BootStep failing;
    const char* logged;
  };
  const Case cases[] = {
      {"throws", {"middle", [] { throw std::runtime_error("disk full"); }}, "boot stage stopped: middle failed: disk full"},
      {"throwsNonStd", {"middle", [] { throw 7; }}, "boot stage stopped: middle failed: unknown exception"},
      {"managerInitThrew", GameHost::CreateManager<FailingManager>("middle"),
       "boot stage stopped: middle failed: its Init did not finish"},
  };
  for (const auto& c : cases) {
    engine::Engine::Reset();
    engine::Log::ClearEntries();
    ran_.clear();
    EXPECT_FALSE(RunBootSteps("stage", nullptr, {Record("first"), c.failing, Record("last")})) << c.name;
    EXPECT_EQ(ran_, std::vector<std::string>{"first"}) << c.name;
    EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, c.logged)) << c.name;
    EXPECT_FALSE(engine::Log::Contains("boot stage: last")) << c.name;
  }
}

TEST_F(BootStepsTest, CreatingAWorkingManagerSucceedsAndKeepsIt) {
  EXPECT_TRUE(RunBootSteps("stage", nullptr, {GameHost::CreateManager<WorkingManager>("manager")}));
  EXPECT_TRUE(WorkingManager::HasInstance());
  EXPECT_TRUE(WorkingManager::Instance()->Initialised());
}

// A step that destroys the stage's owner (scripts destroying the game manager from its
// start-up) ends the stage there.
TEST_F(BootStepsTest, DestroyingTheOwnerStopsTheStage) {
  BootStep destroy{"destroy", [this] { engine::Destroy(owner_); }};
  EXPECT_FALSE(RunBootSteps("stage", owner_.get(), {Record("first"), destroy, Record("last")}));
  EXPECT_EQ(ran_, std::vector<std::string>{"first"});
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Warning, "boot stage stopped after destroy: \"Owner\" was destroyed"));
}

}  // namespace
