#include <stdexcept>
#include <string>
#include <vector>

#include "BindingTestSupport.h"

namespace {

class HostCallReturnTest : public bindingtest::LuaTest {
 protected:
  std::vector<std::string> done;
  // A host function `ask(name)`: asks for an action that records `name` once the host's
  // calls have returned, and records what had run by then.
  void BindAsk() {
    lua_pushlightuserdata(lua, this);
    lua_pushcclosure(
        lua,
        [](lua_State* L) {
          auto* self = static_cast<HostCallReturnTest*>(lua_touserdata(L, lua_upvalueindex(1)));
          std::string name = luaL_checkstring(L, 1);
          binding::WhenHostCallsReturn(L, [self, name] {
            if (name == "throws") throw std::runtime_error("broken action");
            self->done.push_back(name);
          });
          self->done.push_back("asked " + name);
          return 0;
        },
        1);
    lua_setglobal(lua, "ask");
  }
};

TEST_F(HostCallReturnTest, RunsAtOnceOutsideAnyHostCall) {
  binding::WhenHostCallsReturn(lua, [this] { done.push_back("now"); });
  EXPECT_EQ(done, std::vector<std::string>{"now"});
}

// Asked for from nested host calls (a script calling the host, which calls a script
// again), the actions wait for the outermost call and run in the order asked for; one
// that throws is logged and the others still run.
TEST_F(HostCallReturnTest, WaitsForTheOutermostCallAndRunsInOrder) {
  BindAsk();
  lua.DoString("function inner() ask('b') ask('throws') ask('c') end");
  lua.DoString("ask('a')");
  EXPECT_EQ(done, (std::vector<std::string>{"asked a", "a"}));
  done.clear();
  // inner runs through a nested host call: DoString from a C function.
  lua_pushcfunction(lua, [](lua_State* L) {
    binding::DoString(L, "inner()");
    return 0;
  });
  lua_setglobal(lua, "nested");
  lua.DoString("nested() ask('d')");
  EXPECT_EQ(done, (std::vector<std::string>{"asked b", "asked throws", "asked c", "asked d", "b", "c", "d"}));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "broken action"));
}

}  // namespace
