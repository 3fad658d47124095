// The running Lua state as the layers below the Lua host see it: the state a
// ScriptHost::Live names, for as long as that object lives and the state is open.
#include <gtest/gtest.h>

#include <optional>

#include "binding/State.h"
#include "core/ScriptHost.h"

namespace {

using GameHost::ScriptHost;

TEST(ScriptHostTest, TheLiveStateIsRunningUntilItsRecordGoes) {
  EXPECT_EQ(ScriptHost::RunningState(), nullptr);
  binding::LuaState lua;
  std::optional<ScriptHost::Live> live(std::in_place, lua);
  EXPECT_EQ(ScriptHost::RunningState(), lua.get());
  live.reset();
  EXPECT_EQ(ScriptHost::RunningState(), nullptr);
}

TEST(ScriptHostTest, AClosedStateIsNotRunningThoughItsRecordLives) {
  binding::LuaState lua;
  ScriptHost::Live live(lua);
  lua.Close();
  EXPECT_EQ(ScriptHost::RunningState(), nullptr);
}

// A newer state takes over; the older record going does not unname it.
TEST(ScriptHostTest, TheNewestStateRunsAndAnOlderRecordLeavesItBe) {
  binding::LuaState first, second;
  std::optional<ScriptHost::Live> older(std::in_place, first);
  {
    ScriptHost::Live newer(second);
    EXPECT_EQ(ScriptHost::RunningState(), second.get());
    older.reset();
    EXPECT_EQ(ScriptHost::RunningState(), second.get());
  }
  EXPECT_EQ(ScriptHost::RunningState(), nullptr);
}

}  // namespace
