// The Lua state: running text and files, dotted lookup, protected calls, references,
// delegates, the print sink and byte arrays.
#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

#include "BindingTestSupport.h"

namespace {

using bindingtest::LuaTest;
using engine::Log;
using engine::LogLevel;

TEST_F(LuaTest, ScriptErrorsCarryMessageAndTraceback) {
  lua.DoString("function Inner() error('boom') end function Outer() Inner() end");
  try {
    binding::GetFunction(lua, "Outer").Call();
    FAIL() << "no error";
  } catch (const binding::ScriptError& e) {
    EXPECT_CONTAINS(e.what(), "boom");
    EXPECT_CONTAINS(e.Traceback(), "stack traceback:");
    EXPECT_CONTAINS(e.Traceback(), "Inner");
    EXPECT_CONTAINS(e.Describe(), "boom\nstack traceback:");
  }
  // Error objects that are not strings still give a message.
  EXPECT_CONTAINS(Error("error({})"), "(error object is a table value)");
  EXPECT_CONTAINS(Error("error(setmetatable({}, {__tostring = function() return 'custom' end}))"), "custom");
  // The stack is back where it was after a failed call.
  int top = lua_gettop(lua);
  Error("error('x')");
  EXPECT_EQ(lua_gettop(lua), top);
}

// Lua C modules installed from Debian (lua-cjson, lua-socket; the benchmarks' peers load
// them into a plain state) are found on LuaJIT's default module path and take the Lua API
// from the program, which links LuaJIT statically.
TEST(PlainLuaState, RequireLoadsInstalledLuaCModules) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  ASSERT_EQ(luaL_dostring(L, "return require('cjson').encode({1, 'a'}) .. type(require('socket.core').gettime())"), 0)
      << lua_tostring(L, -1);
  EXPECT_STREQ(lua_tostring(L, -1), R"([1,"a"]number)");
  lua_close(L);
}

TEST_F(LuaTest, SyntaxErrorsNameTheChunk) {
  EXPECT_CONTAINS(Error("x = = 1"), "[string \"LuaState\"]:1:");
  try {
    lua.DoString("return (", "=console");
    FAIL();
  } catch (const binding::ScriptError& e) {
    EXPECT_CONTAINS(e.what(), "console:1:");
  }
}

TEST_F(LuaTest, DottedLookupFindsFunctionsAndLogsMisses) {
  lua.DoString(R"(
    GameLogic = {OnFocus = function(f) focused = f end}
    local Base = {Inherited = function() return 7 end}
    Child = setmetatable({}, {__index = Base})
    Broken = setmetatable({}, {__index = function() error('lookup fails') end})
  )");
  auto focus = binding::GetFunction(lua, "GameLogic.OnFocus");
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus.Name(), "GameLogic.OnFocus");
  focus.Call(true);
  EXPECT_TRUE(Eval<bool>("return focused"));
  EXPECT_EQ(binding::GetFunction(lua, "Child.Inherited").Call<int>(), 7);  // through metatables

  for (const char* missing : {"GameLogic.OnLowMemory", "NoTable.Fn", "GameLogic.OnFocus.deeper", "Broken.Fn"}) {
    Log::ClearEntries();
    EXPECT_FALSE(binding::GetFunction(lua, missing));
    EXPECT_TRUE(Log::Contains(LogLevel::Error, std::string("script function ") + missing + " not found")) << missing;
  }
  Log::ClearEntries();
  EXPECT_FALSE(binding::GetFunction(lua, "GameLogic.Quiet", false));
  EXPECT_TRUE(Log::Entries().empty());
  EXPECT_EQ(lua_gettop(lua), 0);
}

TEST_F(LuaTest, CallsConvertArgumentsAndResults) {
  lua.DoString("function Join(a, b, c) return a .. b .. tostring(c) end function Nothing() end");
  EXPECT_EQ(binding::GetFunction(lua, "Join").Call<std::string>("x", 2, true), "x2true");
  EXPECT_THROW(binding::GetFunction(lua, "Nothing").Call<int>(), binding::ScriptError);
  EXPECT_EQ(binding::GetFunction(lua, "Nothing").Call<std::optional<int>>(), std::nullopt);
  EXPECT_EQ(lua.DoString<int>("return 40 + 2"), 42);
}

// A result that does not convert is a ScriptError naming the function and what came
// back; the stack is restored and the conversion leaves no error text behind.
TEST_F(LuaTest, ResultsThatDoNotConvertNameTheFunction) {
  lua.DoString("function Text() return 'x' end function Big() return 2^40 end function Table() return {} end "
               "function One() return 1 end");
  const struct {
    const char* function;
    const char* message;
  } cases[] = {
      {"Text", "result of Text: int32 expected, got string"},
      {"Big", "result of Big: "},
      {"Table", "result of Table: int32 expected, got table"},
  };
  for (const auto& c : cases) {
    const int top = lua_gettop(lua);
    try {
      binding::GetFunction(lua, c.function).Call<int>();
      ADD_FAILURE() << c.function << " converted";
    } catch (const binding::ScriptError& e) {
      EXPECT_CONTAINS(std::string(e.what()), c.message);
    }
    EXPECT_EQ(lua_gettop(lua), top) << c.function;
    EXPECT_TRUE(binding::detail::ScratchError().empty()) << c.function;
    EXPECT_EQ(binding::GetFunction(lua, "One").Call<int>(), 1);
  }
  try {
    lua.DoString<int>("return {}", "=numbers");
    ADD_FAILURE() << "a table converted";
  } catch (const binding::ScriptError& e) {
    EXPECT_CONTAINS(std::string(e.what()), "result of =numbers: int32 expected, got table");
  }
}

TEST_F(LuaTest, PCallLogsTheErrorWithTheFunctionName) {
  lua.DoString("GameLogic = {OnLowMemory = function() error('no memory handler') end}");
  EXPECT_FALSE(binding::GetFunction(lua, "GameLogic.OnLowMemory").PCall());
  EXPECT_TRUE(Log::Contains(LogLevel::Error, "error in script function GameLogic.OnLowMemory:"));
  EXPECT_TRUE(Log::Contains(LogLevel::Error, "no memory handler"));
  EXPECT_FALSE(binding::LuaFunction().PCall());
}

TEST_F(LuaTest, CallbacksRunAtMostOnce) {
  lua.DoString("calls = 0 function Count(n) calls = calls + n end");
  lua_getglobal(lua, "Count");
  binding::LuaCallback callback = binding::LuaCallback::FromStack(lua, -1);
  lua_pop(lua, 1);
  binding::LuaCallback copy = callback;
  EXPECT_TRUE(callback.Invoke(2));
  EXPECT_TRUE(callback.Empty());
  EXPECT_FALSE(copy.Invoke(5));  // a copy shares the one call
  EXPECT_FALSE(callback.Invoke(5));
  EXPECT_EQ(Eval<int>("return calls"), 2);
}

TEST_F(LuaTest, ReferencesSurviveTheStateAndOtherThreads) {
  lua.DoString("t = {answer = 42, 'first'}");
  binding::LuaTable table;
  {
    lua_getglobal(lua, "t");
    table = binding::LuaTable::FromStack(lua, -1);
    lua_pop(lua, 1);
  }
  EXPECT_EQ(table.Get<int>("answer"), 42);
  EXPECT_EQ(table.Get<std::string>(1), "first");
  EXPECT_EQ(table.Get<int>("missing"), std::nullopt);
  EXPECT_THROW(table.Get<int>(1), std::runtime_error);
  table.Set("added", std::string("yes"));
  EXPECT_EQ(Str("t.added"), "yes");
  EXPECT_EQ(table.Length(), 1u);

  // Released on another thread: freed on the game thread at the next drain.
  auto other = table;
  std::thread([moved = std::move(other)]() mutable { moved.Release(); }).join();
  binding::DrainReleasedRefs(lua);

  binding::LuaFunction fn = binding::GetFunction(lua, "print");
  bool refused = false;
  std::thread([&fn, &refused] {
    try {
      fn.Call();
    } catch (const binding::ScriptError& e) {
      refused = std::string(e.what()).find("thread") != std::string::npos;
    }
  }).join();
  EXPECT_TRUE(refused);  // calls stay on the game thread
  lua.Close();
  EXPECT_TRUE(table.Empty());
  EXPECT_FALSE(fn.PCall());
  EXPECT_THROW(fn.Call(), binding::ScriptError);
  table.Release();  // harmless after close
}

TEST_F(LuaTest, DelegatesCrossBothWays) {
  std::function<int(int)> stored;
  struct Host {};
  binding::Class<Host>(lua, "Host")
      .StaticFunction("Store", [&stored](std::function<int(int)> f) { stored = std::move(f); })
      .StaticFunction("Doubler", []() { return std::function<int(int)>([](int x) { return 2 * x; }); });
  lua.DoString("Host.Store(function(x) return x + 1 end)");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored(4), 5);
  EXPECT_EQ(Eval<int>("return Host.Doubler()(21)"), 42);
  lua.DoString("Host.Store(function() error('inside delegate') end)");
  EXPECT_THROW(stored(1), binding::ScriptError);
  lua.DoString("Host.Store(nil)");
  EXPECT_FALSE(stored);
}

TEST_F(LuaTest, PrintGoesToTheSink) {
  std::vector<std::string> lines;
  binding::SetPrintSink(lua, [&lines](std::string_view text) { lines.emplace_back(text); });
  lua.DoString("print('a', 1, nil, true) print()");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "a\t1\tnil\ttrue");
  EXPECT_EQ(lines[1], "");
  binding::SetPrintSink(lua, [](std::string_view) { throw std::runtime_error("sink broke"); });
  EXPECT_CONTAINS(Error("print('x')"), "sink broke");
}

// A text longer than the print buffer spills it onto the stack; the separators and the
// later arguments must still come out in order.
TEST_F(LuaTest, PrintJoinsTextsLongerThanItsBuffer) {
  std::vector<std::string> lines;
  binding::SetPrintSink(lua, [&lines](std::string_view text) { lines.emplace_back(text); });
  lua.DoString("print(string.rep('x', 9000), 1) print(1, string.rep('y', 5000), string.rep('z', 5000), nil)");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(9000, 'x') + "\t1");
  EXPECT_EQ(lines[1], "1\t" + std::string(5000, 'y') + "\t" + std::string(5000, 'z') + "\tnil");
}

// A script that calls the host, which calls a script again, ... is stopped with a script
// error at a fixed depth instead of overflowing the C stack, whichever way it re-enters.
TEST_F(LuaTest, NestedHostCallsEndInAScriptErrorAtAFixedDepth) {
  struct Host {};
  binding::FrameCalls looper(lua);
  binding::Class<Host>(lua, "Host")
      .StaticFunction("DoString", [this](const std::string& code) { lua.DoString(code); })
      .StaticFunction("Call", [this](const std::string& name) { binding::GetFunction(lua, name).Call(); })
      .StaticFunction("Update", [&looper] { looper.Update(0, 0); });
  const char* cases[] = {
      "function Again() Host.DoString('Again()') end",
      "function Again() Host.Call('Again') end",
      "function Again() Host.Update() end function Update() Again() end",
  };
  for (const char* script : cases) {
    lua.DoString(script);
    lua.DoString("depth = 0 local again = Again function Again() depth = depth + 1 again() end");
    Log::ClearEntries();
    // The looper logs an error of Update and goes on, so that case shows in the log.
    const std::string error = Error("Again()");
    EXPECT_TRUE(error.find("nested too deeply") != std::string::npos || Log::Contains("nested too deeply"))
        << script << ": " << error;
    EXPECT_LE(Eval<int>("return depth"), binding::detail::kMaxHostCallDepth) << script;
    EXPECT_GE(Eval<int>("return depth"), binding::detail::kMaxHostCallDepth / 2) << script;
    EXPECT_EQ(Eval<int>("return 1 + 1"), 2) << "the state is usable afterwards";
  }
}

// The collector runs only inside protected calls: a finalizer that raises outside one
// would unwind through the host. Its error is the error of the call it ran in.
TEST_F(LuaTest, FinalizerErrorsStayInsideTheScriptCall) {
  lua.DoString(R"(
function Bombs(n)
  for i = 1, n do getmetatable(newproxy(true)).__gc = function() error("finalizer broke") end end
end)");
  Error("Bombs(2000)");  // may itself collect some and fail: that is the script's error
  lua_State* L = lua;
  for (int i = 0; i < 100000; ++i) {  // host allocations outside any script call
    lua_newtable(L);
    lua_pop(L, 1);
  }
  binding::CollectGarbage(lua);
  EXPECT_TRUE(Log::Contains("finalizer broke"));
  EXPECT_TRUE(Log::Contains("stack traceback"));
  EXPECT_EQ(Error("for i = 1, 100 do pcall(collectgarbage) end"), "");
  EXPECT_EQ(Eval<int>("return 1 + 1"), 2);

  // A collector the script stopped stays stopped across the host's calls.
  Error("for i = 1, 100 do pcall(collectgarbage) end collectgarbage('stop')");
  lua.DoString("Bombs(2000)");
  EXPECT_EQ(Error("local t = {} for i = 1, 200000 do t[i] = {} end"), "");
  EXPECT_CONTAINS(Error("collectgarbage('restart') collectgarbage()"), "finalizer broke");
}

// The collector is off between host calls; turning it back on for each call must not
// start a collection cycle per few calls. Many short calls that each leave a little
// garbage see about as many cycles as one script loop doing the same work, and the heap
// stays bounded.
TEST_F(LuaTest, HostCallsKeepTheCollectorsPaceBetweenCycles) {
  lua.DoString(R"(
live = {}
for i = 1, 5000 do live[i] = {i} end  -- a heap that a cycle has to walk
cycles = 0
local function arm() getmetatable(newproxy(true)).__gc = function() cycles = cycles + 1 arm() end end
arm()
function Garbage() last = {1, 2, 3} return 1 end
function Loop(n) for i = 1, n do Garbage() end end
)");
  constexpr int kCalls = 100000;
  auto cyclesOf = [&](const std::function<void()>& work) {
    lua.DoString("collectgarbage() cycles = 0");
    work();
    return Eval<int>("return cycles");
  };
  const int inOneCall = cyclesOf([&] { lua.DoString("Loop(" + std::to_string(kCalls) + ")"); });
  auto garbage = binding::GetFunction(lua, "Garbage");
  double peakKb = 0;
  const int acrossCalls = cyclesOf([&] {
    for (int i = 0; i < kCalls; ++i) {
      garbage.Call<int>();
      peakKb = std::max(peakKb, static_cast<double>(lua_gc(lua, LUA_GCCOUNT, 0)));
    }
  });
  lua.DoString("collectgarbage()");
  const double liveKb = lua_gc(lua, LUA_GCCOUNT, 0);
  EXPECT_LE(acrossCalls, 2 * inOneCall + 2) << "cycles in one call: " << inOneCall;
  EXPECT_GE(inOneCall, 3);
  EXPECT_GE(acrossCalls, 1) << "the collector still runs across host calls";
  EXPECT_LE(peakKb, 4 * liveKb) << "heap after a full collection: " << liveKb << " KB";
}

// Between cycles the host's pacing borrows the collector's pause setting; the script's
// own pause is what collectgarbage("setpause") reports and what each cycle ends with,
// also a cycle that ends inside a host call.
TEST_F(LuaTest, TheScriptsCollectorPauseSurvivesHostCalls) {
  lua.DoString(R"(
live = {}
for i = 1, 5000 do live[i] = {i} end
function Garbage() last = {1, 2, 3} return 1 end
function Idle() return 1 end
)");
  auto garbage = binding::GetFunction(lua, "Garbage");
  auto idle = binding::GetFunction(lua, "Idle");
  int previous = 200;  // LuaJIT's default
  for (int pause : {150, 300, 120}) {
    EXPECT_EQ(Eval<int>("return collectgarbage('setpause', " + std::to_string(pause) + ")"), previous);
    for (int i = 0; i < 50000; ++i) garbage.Call<int>();  // cycles end inside host calls
    for (int i = 0; i < 100; ++i) idle.Call<int>();       // a pause window: the pacing setting is in place
    lua.DoString("collectgarbage()");  // a cycle that ends inside a host call
    lua_State* L = lua;
    const int setting = lua_gc(L, LUA_GCSETPAUSE, 0);
    lua_gc(L, LUA_GCSETPAUSE, setting);
    EXPECT_EQ(setting, pause) << "the pause the last cycle ended with";
    EXPECT_EQ(Eval<int>("return collectgarbage('setpause', " + std::to_string(pause) + ")"), pause);
    previous = pause;
  }
}

TEST_F(LuaTest, ByteArraysAndBit) {
  binding::PushBytes(lua.get(), std::string_view("\x01\x02\xff", 3));
  lua_setglobal(lua, "b");
  EXPECT_EQ(Eval<int>("return #b"), 3);
  EXPECT_EQ(Eval<int>("return b[3]"), 255);
  EXPECT_TRUE(Eval<bool>("return b[4] == nil and b[0] == nil"));
  EXPECT_EQ(Eval<std::string>("return tostring(b)"), std::string("\x01\x02\xff", 3));
  EXPECT_EQ(Eval<int>("return bit.band(0xff, 0x0f) + bit.lshift(1, 4)"), 31);
  EXPECT_TRUE(Eval<bool>("return jit ~= nil and require('ffi') ~= nil"));
}

TEST_F(LuaTest, IndexErrorFlagOneAlsoLogsMemberErrors) {
  struct Plain {};
  binding::Class<Plain>(lua, "Plain");
  EXPECT_EQ(binding::IndexErrorFlags(lua), 3);
  Error("local x = Plain.nope");
  EXPECT_TRUE(Log::Contains(LogLevel::Error, "Plain has no member 'nope'"));
  binding::SetIndexErrorFlags(lua, binding::IndexErrorFlags(lua) & ~1);
  Log::ClearEntries();
  EXPECT_CONTAINS(Error("local x = Plain.nope"), "Plain has no member 'nope'");
  EXPECT_TRUE(Log::Entries().empty());
}

}  // namespace

namespace {

// A script may close its own host (LuaManager.Close is script-visible): the state goes
// when the host's call into it has returned.
TEST(LuaStateClose, FromInsideAScriptCall) {
  engine::Log::SetEchoToStderr(false);
  auto state = std::make_unique<binding::LuaState>();
  struct Host {};
  binding::Class<Host>(*state, "Host").StaticFunction("Close", [&state] { state.reset(); });
  lua_State* L = state->get();
  binding::LuaFunction later;
  {
    state->DoString("function After() return 1 end");
    later = binding::GetFunction(L, "After");
  }
  state->DoString("Host.Close() x = 1");  // the rest of the chunk still runs
  EXPECT_FALSE(state);
  EXPECT_TRUE(later.Empty());
  EXPECT_THROW(later.Call(), binding::ScriptError);

  // The same through a function call with a result and through the looper.
  state = std::make_unique<binding::LuaState>();
  binding::Class<Host>(*state, "Host").StaticFunction("Close", [&state] { state.reset(); });
  state->DoString("function CloseAndCount() Host.Close() return 5 end function Update() Host.Close() end");
  EXPECT_EQ(binding::GetFunction(*state, "CloseAndCount").Call<int>(), 5);
  EXPECT_FALSE(state);

  state = std::make_unique<binding::LuaState>();
  binding::Class<Host>(*state, "Host").StaticFunction("Close", [&state] { state.reset(); });
  state->DoString("function Update() Host.Close() end");
  binding::FrameCalls looper(*state);
  looper.BeginFrame();
  looper.Update(0.1, 0.1);
  EXPECT_FALSE(looper.Alive());
  looper.Update(0.1, 0.1);
  engine::Log::SetEchoToStderr(true);
}

// The result is read from the state the chunk ran in, also when the script closed it or
// destroyed its owner during the call.
TEST(LuaStateClose, DoStringWithAResult) {
  std::unique_ptr<binding::LuaState> state;
  const std::function<void()> closes[] = {[&state] { state->Close(); }, [&state] { state.reset(); }};
  for (const auto& close : closes) {
    state = std::make_unique<binding::LuaState>();
    struct Host {};
    binding::Class<Host>(*state, "Host").StaticFunction("Close", [&close] { close(); });
    binding::LuaState* raw = state.get();
    EXPECT_EQ(raw->DoString<int>("Host.Close() return 7"), 7);
    EXPECT_TRUE(!state || !state->IsOpen());
  }
}

}  // namespace
