#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boot/GameManager.h"
#include "sdk/InteractManager.h"
#include "support/HostFixture.h"

using GameHost::LuaManager;

namespace {

class BootSequenceTest : public testsupport::HostFixture {
 protected:
  // The boot's step lines and the scripts' own log lines, in order.
  static std::vector<std::string> BootLines() {
    std::vector<std::string> lines;
    for (const auto& entry : engine::Log::Entries())
      if (entry.text.starts_with("boot ") || entry.text.starts_with("script: ")) lines.push_back(entry.text);
    return lines;
  }
  // The error lines of the log (none when the host ended cleanly).
  static std::vector<std::string> Errors() {
    std::vector<std::string> lines;
    for (const auto& entry : engine::Log::Entries())
      if (entry.level == engine::LogLevel::Error) lines.push_back(entry.text);
    return lines;
  }
  // The last `n` boot lines.
  static std::vector<std::string> LastBootLines(size_t n) {
    auto lines = BootLines();
    return {lines.end() - static_cast<std::ptrdiff_t>(std::min(n, lines.size())), lines.end()};
  }
};

const std::vector<std::string> kManagerSteps = {
    "boot game manager: screen and frame rate", "boot game manager: UI packages", "boot game manager: Lua host",
};

TEST_F(BootSequenceTest, ManagersComeUpInTheFixedOrderWithMainInsideTheLuaHostStep) {
  WriteScript("Main.lua", "LuaLogger.Log('script: Main.lua') function Main() LuaLogger.Log('script: Main') end");
  Boot();
  const std::vector<std::string> expected = {
      "boot Main.Awake: localisation manager",
      "boot Main.Start: hot update driver",
      "boot Main.Start: SDK facade",
      "boot Main.Start: crash reporter",
      "boot Main.Start: content update",
      "boot game: game manager",
      "boot game manager: screen and frame rate",
      "boot game manager: UI packages",
      "boot game manager: Lua host",
      "script: Main.lua",
      "script: Main",
      "boot game manager: game-thread queue",
      "boot game manager: network",
      "boot game manager: device bridge",
      "boot game manager: low-memory subscription",
  };
  EXPECT_EQ(BootLines(), expected);
  EXPECT_FALSE(Logged("stopped"));
}

// A start-up error of the scripts stops the game manager's start-up at the Lua host:
// no queue, no network, no device bridge, no low-memory subscription.
TEST_F(BootSequenceTest, ScriptStartErrorStopsTheLaterSteps) {
  WriteScript("Main.lua", "function Main() error('main broke') end");
  Boot();
  auto expected = kManagerSteps;
  expected.push_back("boot game manager stopped: Lua host failed: its Init did not finish");
  EXPECT_EQ(LastBootLines(4), expected);
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "main broke"));
  EXPECT_FALSE(GameHost::GameThreadQueue::IsActive());
  EXPECT_FALSE(GameHost::InteractManager::HasInstance());
  engine::Application::NotifyLowMemory();
  EXPECT_FALSE(Logged("GameLogic.OnLowMemory"));
  EXPECT_EQ(RunFrames(2), 2);
}

TEST_F(BootSequenceTest, GameManagerDestroyedByMainEndsItsStartUpThere) {
  WriteScript("Main.lua", "function Main() GameHost.GameManager.Instance:DestroySelf() end");
  Boot();
  auto expected = kManagerSteps;
  expected.push_back("boot game manager stopped after Lua host: \"GameManager\" was destroyed");
  EXPECT_EQ(LastBootLines(4), expected);
  EXPECT_FALSE(GameHost::InteractManager::HasInstance());
}

// The scripts close their own host from each kind of entry point, and keep using it
// until that call returns. The close takes effect then: the host has no state, nothing
// is logged as an error, and the frames and the game manager go on.
struct CloseCase {
  const char* name;
  const char* script;
  void (*trigger)();
};

class ClosedFromAnEntryPointTest : public BootSequenceTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosedFromAnEntryPointTest, EndsCleanlyWhenTheCallReturns) {
  WriteScript("Main.lua", std::string(R"(
GameLogic = {}
function close(how)
  local host = GameHost.LuaManager.Instance
  if how == 'destroy' then host:DestroySelf() else host:Close() end
  -- Still usable until the host's call returns.
  if how ~= 'destroy' then host:DoString('stillUsable = true') end
  LuaLogger.Log('after close')
end
)") + GetParam().script);
  Boot();
  ASSERT_NE(L(), nullptr) << GetParam().name;
  engine::Log::ClearEntries();  // the scratch content's own complaints
  GetParam().trigger();
  RunFrames(3);
  EXPECT_EQ(L(), nullptr);
  EXPECT_TRUE(Logged("after close"));
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  EXPECT_TRUE(GameHost::GameThreadQueue::IsActive());
  engine::Engine::Instance().SendApplicationFocus(true);
  engine::Application::NotifyLowMemory();
  EXPECT_EQ(RunFrames(3), 3);
}

void Nothing() {}
void LowMemory() { engine::Application::NotifyLowMemory(); }
void Focus() { engine::Engine::Instance().SendApplicationFocus(true); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedFromAnEntryPointTest,
    ::testing::Values(
        CloseCase{"lowMemory", "function GameLogic.OnLowMemory() close() end function Main() end", &LowMemory},
        CloseCase{"focus", "function GameLogic.OnApplicationFocus() close() end function Main() end", &Focus},
        CloseCase{"looper", "n = 0 function Update() n = n + 1 if n == 2 then close() end end function Main() end",
                  &Nothing},
        CloseCase{"coroutine", "function Main() StartCoroutine(function() WaitForFrames(1) close() end) end", &Nothing},
        CloseCase{"destroyManager", "function GameLogic.OnLowMemory() close('destroy') end function Main() end",
                  &LowMemory},
        // InitStart asked for by a script: the second run of Main.lua closes the host,
        // and Main does not run again.
        CloseCase{"initStart",
                  "if started then close() end started = true\n"
                  "function GameLogic.OnLowMemory() GameHost.LuaManager.Instance:InitStart() end\n"
                  "function Main() assert(not mainRan, 'Main ran again') mainRan = true end",
                  &LowMemory}),
    [](const auto& info) { return info.param.name; });

}  // namespace
