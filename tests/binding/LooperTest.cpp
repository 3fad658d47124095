// The per-frame looper and the script coroutines, driven by the engine's frame loop.
#include "BindingTestSupport.h"
#include "engine/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/base/Settings.h"

namespace {

using engine::Log;
using engine::LogLevel;

// Runs a Lua state and the engine side by side: loopers are added to host, and Frames advances the
// engine so that they call into the script.
class LooperTest : public bindingtest::LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    // The engine is a single shared instance, so it is reset before and after each test to keep
    // objects and time from carrying over.
    engine::Engine::Reset();
    // A fixed step of 0.05 s makes the waits and time sums below independent of the machine's
    // speed.
    engine::Engine::Instance().SetFakeDeltaTime(0.05);
    host = engine::GameObject::Create("LuaHost");
  }
  void TearDown() override {
    engine::Engine::Reset();
    LuaTest::TearDown();
  }
  int Frames(int n) { return engine::Engine::Instance().RunFrames(n); }
  // Counts Error entries that contain the fragment; an entry counts once however often the
  // fragment occurs in it.
  size_t ErrorLines(const std::string& fragment) {
    size_t n = 0;
    for (const auto& e : Log::Entries()) n += e.level == LogLevel::Error && e.text.find(fragment) != std::string::npos;
    return n;
  }
  std::shared_ptr<engine::GameObject> host;
};

TEST_F(LooperTest, CallsTheScriptFrameFunctionsThatExist) {
  lua.DoString(R"(
    updates, lates, fixed, lastDt, lastUnscaled = 0, 0, 0, 0, 0
    function Update(dt, unscaled) updates = updates + 1 lastDt, lastUnscaled = dt, unscaled end
    function FixedUpdate(step) fixed = fixed + step end
  )");
  auto looper = host->AddComponent<binding::LuaLooper>();
  looper->SetState(lua);
  Frames(4);
  EXPECT_EQ(Eval<int>("return updates"), 4);
  EXPECT_NEAR(Eval<double>("return lastDt"), 0.05, 1e-9);
  EXPECT_NEAR(Eval<double>("return lastUnscaled"), 0.05, 1e-9);
  // The script adds up step lengths, not calls. Four frames of 0.05 s make 0.2 s, and the
  // tolerance allows for one 0.02 s step more or less.
  EXPECT_NEAR(Eval<double>("return fixed"), 0.2, 0.021);  // 0.02 s steps over 0.2 s
  // Defined after SetState and after frames have run, yet it must be called from the next frame
  // on.
  lua.DoString("function LateUpdate() lates = lates + 1 end");
  Frames(2);
  EXPECT_EQ(Eval<int>("return lates"), 2);
  EXPECT_TRUE(Log::Entries().empty());  // absent functions are not reported
}

TEST_F(LooperTest, ErrorsAreLoggedAtMostOncePerFrame) {
  lua.DoString("function Update() error('update broke') end function LateUpdate() error('late broke') end");
  auto looper = host->AddComponent<binding::LuaLooper>();
  looper->SetState(lua);
  Frames(3);
  // Both functions fail in each of the three frames, but only the first failure of a frame is
  // logged, which is Update's. The error count still takes in both, hence 3 * 2 = 6 below.
  EXPECT_EQ(ErrorLines("update broke"), 3u);
  EXPECT_EQ(ErrorLines("late broke"), 0u);
  EXPECT_TRUE(Log::Contains(LogLevel::Error, "error in script function Update:"));
  EXPECT_EQ(looper->calls()->ErrorCount(), 6u);
}

TEST_F(LooperTest, StopsWhenTheStateCloses) {
  lua.DoString("function Update() end");
  auto looper = host->AddComponent<binding::LuaLooper>();
  looper->SetState(lua);
  // The looper stays attached, so the following frames must cope with a closed state.
  lua.Close();
  Frames(2);
  EXPECT_FALSE(looper->calls()->Alive());
}

TEST_F(LooperTest, CoroutinesWaitForFramesAndSeconds) {
  auto keeper = host->AddComponent<binding::LuaLooper>();
  binding::HostCoroutines(lua, *keeper);
  lua.DoString(R"(
    log = {}
    local function note(s) log[#log + 1] = s end
    StartCoroutine(function(a)
      note('start ' .. a)
      coroutine.yield()
      note('frame')
      WaitForFrames(2)
      note('two frames')
      WaitForSeconds(0.12)
      note('seconds')
    end, 'x')
    co = StartCoroutine(function() while true do note('tick') coroutine.step() end end)
  )");
  // StartCoroutine runs each body at once up to its first yield, before any frame, and passes the
  // extra argument 'x' on to it.
  EXPECT_EQ(Str("table.concat(log, ',')"), "start x,tick");
  EXPECT_EQ(binding::Coroutines::Count(lua), 2u);
  Frames(1);
  EXPECT_EQ(Str("table.concat(log, ',')"), "start x,tick,frame,tick");
  // With the ticking coroutine stopped, the last log entry can come only from the first one, which
  // the checks on log[#log] rely on.
  lua.DoString("StopCoroutine(co)");
  Frames(2);
  EXPECT_EQ(Str("log[#log]"), "two frames");
  Frames(2);  // 0.1 s of the 0.12
  EXPECT_EQ(Str("log[#log]"), "two frames");
  // The third frame brings the wait to 0.15 s, past 0.12, so the body resumes and finishes,
  // leaving no coroutine counted.
  Frames(1);
  EXPECT_EQ(Str("log[#log]"), "seconds");
  EXPECT_EQ(binding::Coroutines::Count(lua), 0u);
}

TEST_F(LooperTest, CoroutineErrorsAreLoggedAndTheOthersGoOn) {
  auto keeper = host->AddComponent<binding::LuaLooper>();
  binding::HostCoroutines(lua, *keeper);
  lua.DoString(R"(
    n = 0
    StartCoroutine(function() coroutine.yield() error('task broke') end)
    StartCoroutine(function() while true do n = n + 1 coroutine.yield() end end)
  )");
  Frames(3);
  // The body fails when resumed in the first frame and is not resumed again, so three frames give
  // one entry.
  EXPECT_EQ(ErrorLines("task broke"), 1u);
  EXPECT_TRUE(Log::Contains(LogLevel::Error, "stack traceback"));
  // One pass at the start plus one in each of three frames.
  EXPECT_EQ(Eval<int>("return n"), 4);
  EXPECT_CONTAINS(Error("WaitForSeconds(1)"), "WaitForSeconds must be called inside a coroutine started with StartCoroutine");
  EXPECT_CONTAINS(Error("StartCoroutine(5)"), "StartCoroutine expects a function, got number");
}

TEST_F(LooperTest, CoroutinesStopWithTheirComponent) {
  auto keeper = host->AddComponent<binding::LuaLooper>();
  binding::HostCoroutines(lua, *keeper);
  lua.DoString("n = 0 StartCoroutine(function() while true do n = n + 1 coroutine.yield() end end)");
  Frames(2);
  engine::Destroy(keeper);
  Frames(2);
  // One pass at the start and two frames give 3; the two frames after Destroy add nothing.
  EXPECT_EQ(Eval<int>("return n"), 3);
  EXPECT_EQ(binding::Coroutines::Count(lua), 0u);
}

}  // namespace
