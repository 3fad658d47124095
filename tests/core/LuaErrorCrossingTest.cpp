// A Lua error raised while host code sits between it and the script's pcall crosses
// that code as LuaJIT's own exception. Every host handler on such a path lets it go on
// to the pcall (or, with no script frame left, reports it as the script error it is).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "binding/Binding.h"
#include "core/GameThreadQueue.h"
#include "boot/BootSteps.h"
#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneGraph.h"

namespace {

using Crossing = std::function<void(const std::function<void()>& work)>;

struct CrossingCase {
  const char* name;
  Crossing run;  // runs `work` the way the host runs such work
};

const CrossingCase kCrossings[] = {
    {"component hook",
     [](const std::function<void()>& work) {
       auto go = engine::GameObject::Create("Hooked");
       engine::SceneGraph::Invoke(go->transform(), "Awake", work);
     }},
    {"boot step", [](const std::function<void()>& work) { GameHost::RunBootSteps("test", nullptr, {{"raising", work}}); }},
    {"game-thread queue",
     [](const std::function<void()>& work) {
       GameHost::GameThreadQueue::Dispatch(work);
       GameHost::GameThreadQueue::Update();
     }},
};

// cross(i): runs a raising piece of work through crossing i.
int Cross(lua_State* L) {
  const auto index = static_cast<size_t>(luaL_checkinteger(L, 1));
  kCrossings[index].run([L] { luaL_error(L, "raised inside the host"); });
  return 0;
}

class LuaErrorCrossingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    engine::Log::ClearEntries();
    engine::Log::SetEchoToStderr(false);
    GameHost::GameThreadQueue::Init();
    lua_register(lua.get(), "cross", &Cross);
  }
  void TearDown() override {
    engine::Engine::Reset();
    engine::Log::SetEchoToStderr(true);
  }
  static bool Logged(const std::string& fragment) {
    for (const auto& entry : engine::Log::Entries())
      if (entry.text.find(fragment) != std::string::npos) return true;
    return false;
  }
  binding::LuaState lua;
};

TEST_F(LuaErrorCrossingTest, TheScriptsPcallSeesTheErrorAndTheStackStaysBalanced) {
  for (size_t i = 0; i < std::size(kCrossings); ++i) {
    SCOPED_TRACE(kCrossings[i].name);
    engine::Log::ClearEntries();
    const int top = lua_gettop(lua.get());
    const auto result = lua.DoString<std::string>(
        "local ok, err = pcall(cross, " + std::to_string(i) + ")\n"
        "return tostring(ok) .. ' ' .. tostring(err)");
    EXPECT_EQ(result.substr(0, 6), "false ") << result;
    EXPECT_NE(result.find("raised inside the host"), std::string::npos) << result;
    EXPECT_EQ(lua_gettop(lua.get()), top);
    EXPECT_FALSE(Logged("unknown exception"));
    // The state goes on working.
    EXPECT_EQ(lua.DoString<int>("return 1 + 1"), 2);
  }
}

// Work run when the outermost host call has returned has no script frame above it.
TEST_F(LuaErrorCrossingTest, AnErrorAfterTheHostCallIsLoggedWithItsMessage) {
  lua_State* L = lua.get();
  const int top = lua_gettop(L);
  binding::WhenHostCallsReturn(L, [L] { luaL_error(L, "raised after the call"); });
  EXPECT_TRUE(Logged("after the host call: ")) << "no log line";
  EXPECT_TRUE(Logged("raised after the call"));
  EXPECT_FALSE(Logged("unknown exception"));
  EXPECT_EQ(lua_gettop(L), top);
}

}  // namespace
