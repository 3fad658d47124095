// TweenUtils from Lua on the host's fixed clock (1/30 s a frame): values at exact frames,
// callback order and replacement, kills, loops, delays, targets, the release of every
// function the scripts hand over (watched through a weak table), errors inside callbacks,
// stale handles and bad arguments.
#include <gtest/gtest.h>

#include <string>

#include "engine/scene/GameObject.h"
#include "engine/tween/TweenManager.h"
#include "support/HostFixture.h"

namespace {

using engine::tween::TweenManager;

// Helpers every case's script can use besides the release watch: `log` gathers text.
const std::string kMain = testsupport::kReleaseWatchLua + R"(
log = {}
function note(s) log[#log + 1] = tostring(s) end
function logged() return table.concat(log, ',') end
function fmt(v) return string.format('%.4g', v) end
function Main() end
)";

class TweenUtilsTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    WriteScript("Main.lua", kMain);
    Boot(1);
    ASSERT_NE(L(), nullptr);
  }
  std::string Log() { return Eval<std::string>("logged()"); }
  int Alive() { return Eval<int>("alive()"); }
  int Active() { return TweenManager::Instance().ActiveCount(); }
};

// TweenFloat(0, 10, 1, f): f gets 10/30 per frame, exactly 10 on the 30th frame, and is
// released when the tween completes.
TEST_F(TweenUtilsTest, FloatTweenGivesLinearValuesAtExactFramesAndReleasesItsFunction) {
  Run("t = TweenUtils.TweenFloat(0, 10, 1, watch(function(v) note(fmt(v)) end))");
  EXPECT_EQ(Active(), 1);
  RunFrames(3);
  EXPECT_EQ(Log(), "0.3333,0.6667,1");
  RunFrames(27);
  EXPECT_EQ(Eval<std::string>("log[30]"), "10");
  EXPECT_EQ(Eval<int>("#log"), 30);
  EXPECT_FALSE(Eval<bool>("t.active"));
  EXPECT_EQ(Active(), 0);
  RunFrames(5);
  EXPECT_EQ(Eval<int>("#log"), 30);
  EXPECT_EQ(Alive(), 0);
}

TEST_F(TweenUtilsTest, NilUpdateFunctionGivesNilAndNoTween) {
  EXPECT_TRUE(Eval<bool>("TweenUtils.TweenFloat(0, 1, 1, nil) == nil"));
  EXPECT_TRUE(Eval<bool>("TweenUtils.TweenVector3({x=0}, {x=1}, 1) == nil"));
  EXPECT_EQ(Active(), 0);
}

// Vectors and colours arrive as tables; the default ease (OutQuad) is not linear.
TEST_F(TweenUtilsTest, VectorAndColorTweensDeliverTables) {
  Run(R"(
    TweenUtils.TweenVector3({x=0, y=0, z=0}, {x=3, y=6, z=9}, 1, function(v) last3 = v end)
    local c = TweenUtils.TweenColor({r=0, g=0, b=0, a=0}, {r=1, g=1, b=1, a=1}, 1, function(v) lastc = v end)
    TweenUtils.SetEase(c, Tweening.Ease.Linear)
    TweenUtils.TweenVector2({x=0, y=0}, {x=1, y=1}, 1, function(v) last2 = v end)
  )");
  RunFrames(15);
  EXPECT_EQ(Eval<std::string>("fmt(lastc.r) .. ' ' .. fmt(lastc.a)"), "0.5 0.5");
  EXPECT_EQ(Eval<std::string>("fmt(last2.x)"), "0.75");  // OutQuad at half way
  EXPECT_TRUE(Eval<bool>("last2.z == nil"));
  RunFrames(15);
  EXPECT_EQ(Eval<std::string>("last3.x .. ' ' .. last3.y .. ' ' .. last3.z"), "3 6 9");
}

// Chained callbacks run in the order attached, each with its own self, after the update
// function's release; OnComplete is AddOnComplete.
TEST_F(TweenUtilsTest, ChainedCompletionsRunInOrderWithTheirOwnSelf) {
  Run(R"(
    t = TweenUtils.TweenFloat(0, 1, 0.1, function(v) end)
    TweenUtils.AddOnComplete(t, watch(function(s) note('a:' .. s.name) end), watch({ name = 'one' }))
    TweenUtils.OnComplete(t, watch(function(s) note('b:' .. s.name) end), watch({ name = 'two' }))
    TweenUtils.AddOnComplete(t, watch(function(s) note('c:' .. tostring(s)) end))
  )");
  RunFrames(3);
  EXPECT_EQ(Log(), "a:one,b:two,c:nil");
  EXPECT_EQ(Alive(), 0);
}

// SetOnComplete drops every earlier completion action, the update function's release
// included; the update function still goes with the tween.
TEST_F(TweenUtilsTest, SetOnCompleteReplacesAndEveryFunctionIsStillReleased) {
  Run(R"(
    t = TweenUtils.TweenFloat(0, 1, 0.1, watch(function(v) end))
    TweenUtils.AddOnComplete(t, watch(function() note('first') end))
    TweenUtils.SetOnComplete(t, watch(function(s) note('last:' .. s) end), 'x')
    TweenUtils.SetOnKill(t, watch(function() note('kill') end))
  )");
  RunFrames(3);
  EXPECT_EQ(Log(), "last:x,kill");
  EXPECT_EQ(Alive(), 0);
}

// Kill(t, true) hands the end value to the update function, then completes; Kill(t)
// runs only the kill actions. Both release everything.
TEST_F(TweenUtilsTest, KillCompletingJumpsToTheEndAndPlainKillRunsOnlyKillActions) {
  Run(R"(
    a = TweenUtils.TweenFloat(0, 10, 1, watch(function(v) note('a=' .. fmt(v)) end))
    TweenUtils.AddOnComplete(a, watch(function() note('a done') end))
    TweenUtils.AddOnKill(a, watch(function() note('a killed') end))
    b = TweenUtils.TweenFloat(0, 10, 1, watch(function(v) note('b=' .. fmt(v)) end))
    TweenUtils.AddOnComplete(b, watch(function() note('b done') end))
    TweenUtils.AddOnKill(b, watch(function() note('b killed') end))
  )");
  RunFrames(3);
  Run("log = {} TweenUtils.Kill(a, true) TweenUtils.Kill(b) TweenUtils.Kill(b, true)");
  EXPECT_EQ(Log(), "a=10,a done,a killed,b killed");
  RunFrames(3);
  EXPECT_EQ(Active(), 0);
  EXPECT_EQ(Alive(), 0);
}

TEST_F(TweenUtilsTest, LoopsRestartYoyoAndRunEndlessly) {
  Run(R"(
    y = TweenUtils.TweenFloat(0, 10, 1, function(v) yv = v end)
    TweenUtils.SetLoops(y, 2, true)
    TweenUtils.AddOnComplete(y, function() note('yoyo done') end)
    r = TweenUtils.TweenFloat(0, 10, 1, function(v) rv = v end)
    TweenUtils.SetLoops(r, 2)
    e = TweenUtils.TweenFloat(0, 10, 1, function(v) ev = v end)
    TweenUtils.SetLoops(e, -1, false)
  )");
  RunFrames(30);
  EXPECT_EQ(Eval<std::string>("fmt(yv) .. ' ' .. fmt(rv)"), "10 0");
  RunFrames(15);
  EXPECT_EQ(Eval<std::string>("fmt(yv) .. ' ' .. fmt(rv)"), "5 5");
  RunFrames(15);
  EXPECT_EQ(Eval<std::string>("fmt(yv) .. ' ' .. fmt(rv)"), "0 10");
  EXPECT_EQ(Log(), "yoyo done");
  RunFrames(30 * 20 + 15);
  EXPECT_TRUE(Eval<bool>("e.active"));
  EXPECT_EQ(Eval<std::string>("fmt(ev)"), "5");
  EXPECT_EQ(Active(), 1);
}

TEST_F(TweenUtilsTest, DelayHoldsTheStartBack) {
  Run(R"(
    t = TweenUtils.TweenFloat(0, 10, 1, function(v) note(fmt(v)) end)
    TweenUtils.SetDelay(t, 0.5)
  )");
  RunFrames(14);
  EXPECT_EQ(Log(), "");
  RunFrames(2);
  EXPECT_EQ(Log(), "0,0.3333");
  RunFrames(29);
  EXPECT_EQ(Eval<std::string>("log[#log]"), "10");
  EXPECT_FALSE(Eval<bool>("t.active"));
}

// A scene-object target: the tween is killed (kill actions run, no completion) in the
// frame after its object is destroyed, and releases everything.
TEST_F(TweenUtilsTest, TweenDiesWithItsSceneObjectTarget) {
  auto go = engine::GameObject::Create("Target");
  Run(R"(
    t = TweenUtils.TweenFloat(0, 10, 1, watch(function(v) note('v') end))
    TweenUtils.SetTarget(t, EngineApi.GameObject.Find('Target'))
    TweenUtils.AddOnComplete(t, watch(function() note('done') end))
    TweenUtils.AddOnKill(t, watch(function() note('killed') end))
    other = TweenUtils.TweenFloat(0, 10, 1, function(v) end)
    TweenUtils.SetTarget(other, {})
  )");
  RunFrames(2);
  engine::Destroy(go.get());
  go.reset();
  RunFrames(2);
  EXPECT_EQ(Log(), "v,v,killed");
  EXPECT_FALSE(Eval<bool>("t.active"));
  EXPECT_TRUE(Eval<bool>("other.active"));
  EXPECT_EQ(Alive(), 0);
}

// Tables, functions and strings are targets the library can find tweens by.
TEST_F(TweenUtilsTest, TweensAreFoundAndKilledByTheirTarget) {
  Run(R"(
    owner = {}
    a = TweenUtils.TweenFloat(0, 1, 1, function(v) end)
    b = TweenUtils.TweenFloat(0, 1, 1, function(v) end)
    c = TweenUtils.TweenFloat(0, 1, 1, function(v) end)
    TweenUtils.SetTarget(a, owner)
    TweenUtils.SetTarget(b, owner)
    TweenUtils.SetTarget(c, 'panel')
  )");
  lua_getglobal(L(), "owner");
  const void* key = lua_topointer(L(), -1);
  lua_pop(L(), 1);
  EXPECT_EQ(TweenManager::Instance().FindByTarget(key).size(), 2u);
  EXPECT_EQ(TweenManager::Instance().KillByTarget(key), 2);
  EXPECT_EQ(Eval<std::string>("tostring(a.active) .. tostring(b.active) .. tostring(c.active)"), "falsefalsetrue");
}

// An error in one tween's update function or in one completion function is logged with
// its traceback; that tween, its later callbacks and the other tweens go on, and the
// failing function is still released.
TEST_F(TweenUtilsTest, CallbackErrorIsLoggedAndTheOthersGoOn) {
  Run(R"(
    bad = TweenUtils.TweenFloat(0, 10, 0.1, watch(function(v) note('bad') error('update broke') end))
    TweenUtils.AddOnComplete(bad, watch(function() error('completion broke') end))
    TweenUtils.AddOnComplete(bad, watch(function() note('next completion') end))
    good = TweenUtils.TweenFloat(0, 10, 0.1, function(v) note(fmt(v)) end)
  )");
  RunFrames(3);
  EXPECT_EQ(Log(), "bad,3.333,bad,6.667,bad,next completion,10");
  EXPECT_TRUE(Logged("tween callback failed: "));
  EXPECT_TRUE(Logged("update broke"));
  EXPECT_TRUE(Logged("completion broke"));
  EXPECT_TRUE(Logged("stack traceback"));
  EXPECT_EQ(Active(), 0);
  EXPECT_EQ(Alive(), 0);
}

// A handle outlives its tween: once the tween ended, even with its slot taken by a new
// tween, every operation on the old handle does nothing (and releases what it was given).
TEST_F(TweenUtilsTest, StaleHandleActsAsNil) {
  Run(R"(
    old = TweenUtils.TweenFloat(0, 1, 0.05, function(v) end)
  )");
  RunFrames(3);
  Run(R"(
    new = TweenUtils.TweenFloat(0, 10, 1, function(v) nv = v end)
    TweenUtils.Kill(old, true)
    TweenUtils.SetLoops(old, -1)
    TweenUtils.SetDelay(old, 5)
    TweenUtils.AddOnComplete(old, watch(function() note('stale') end), watch({}))
  )");
  EXPECT_EQ(TweenManager::Instance().PooledCount(), 0);  // the new tween took the old slot
  EXPECT_FALSE(Eval<bool>("old.active"));
  EXPECT_TRUE(Eval<bool>("new.active"));
  RunFrames(30);
  EXPECT_EQ(Eval<std::string>("fmt(nv)"), "10");
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Alive(), 0);
}

TEST_F(TweenUtilsTest, ConfiguringANilHandleDoesNothing) {
  Run(R"(
    TweenUtils.AddOnComplete(nil, watch(function() end), watch({}))
    TweenUtils.SetOnKill(nil, watch(function() end))
    TweenUtils.SetEase(nil, Tweening.Ease.OutBack)
    TweenUtils.SetDelay(nil, 1)
    TweenUtils.SetLoops(nil, 3, true)
    TweenUtils.SetTarget(nil, {})
    TweenUtils.Kill(nil, true)
  )");
  EXPECT_EQ(Alive(), 0);
}

// Bad arguments are script errors with a clear text, and leave no tween behind.
TEST_F(TweenUtilsTest, BadArgumentsAreClearScriptErrors) {
  Run("t = TweenUtils.TweenFloat(0, 1, 1, function() end)");
  struct Case {
    const char* call;
    const char* error;
  };
  const Case cases[] = {
      {"TweenUtils.TweenFloat(0, 1, -1, function() end)", "duration must be a finite number of seconds, at least 0"},
      {"TweenUtils.TweenFloat(0, 1, 0/0, function() end)", "duration must be a finite number of seconds"},
      {"TweenUtils.TweenVector2({}, {}, math.huge, function() end)", "duration must be a finite number"},
      {"TweenUtils.TweenShake({}, 1, function() end, 1/0)", "strength and randomness must be finite"},
      {"TweenUtils.TweenShake({}, 1, function() end, 1, -3)", "vibrato must be at least 0"},
      {"TweenUtils.SetDelay(t, -0.5)", "delay must be a finite number of seconds, at least 0"},
      {"TweenUtils.SetDelay(t, 1/0)", "delay must be a finite number of seconds"},
      {"TweenUtils.SetLoops(t, -2)", "loops must be -1 (endless) or a count from 0"},
      {"TweenUtils.SetEase(t, 99)", "99 is no Tweening.Ease"},
      {"TweenUtils.SetTarget(t, 5)", "a target is a host object, table, function, userdata or string, not a number"},
      {"TweenUtils.Kill({})", "no overload"},
      {"TweenUtils.SetLoops('t', 1)", "no overload"},
      {"TweenUtils.TweenFloat(0, 1, 1, 'not a function')", "no overload"},
  };
  for (const auto& c : cases) {
    const std::string message =
        Eval<std::string>(std::string("select(2, pcall(function() ") + c.call + " end)) or 'no error'");
    EXPECT_NE(message.find(c.error), std::string::npos) << c.call << " gave: " << message;
  }
  Run("TweenUtils.Kill(t)");
  EXPECT_EQ(Active(), 0);
}

// Loop count 0 plays once; a zero duration completes at the first step even when endless.
TEST_F(TweenUtilsTest, ZeroLoopsPlayOnceAndZeroDurationNeverLoopsForever) {
  Run(R"(
    once = TweenUtils.TweenFloat(0, 1, 0.1, function(v) end)
    TweenUtils.SetLoops(once, 0)
    TweenUtils.AddOnComplete(once, function() note('once') end)
    zero = TweenUtils.TweenFloat(0, 7, 0, function(v) note(v) end)
    TweenUtils.SetLoops(zero, -1, true)
    TweenUtils.AddOnComplete(zero, function() note('zero') end)
  )");
  RunFrames(4);
  EXPECT_EQ(Log(), "7,zero,once");
  EXPECT_EQ(Active(), 0);
}

// A shake moves x and y around the start, never z, ends on the start, stays within its
// strength, and is the same on every run of the same script.
TEST_F(TweenUtilsTest, ShakeStaysInItsStrengthLeavesZAndRepeats) {
  const char* shake = R"(
    pts = {}
    TweenUtils.TweenShake({x=1, y=2, z=3}, 1, function(v) pts[#pts + 1] = v end, 0.5, 10, 90)
  )";
  Run(shake);
  RunFrames(30);
  EXPECT_EQ(Eval<int>("#pts"), 30);
  EXPECT_TRUE(Eval<bool>(
      "(function() for _, v in ipairs(pts) do if v.z ~= 3 or math.abs(v.x - 1) > 0.5001 or math.abs(v.y - 2) > 0.5001 "
      "then return false end end return true end)()"));
  EXPECT_TRUE(Eval<bool>("pts[30].x == 1 and pts[30].y == 2"));
  EXPECT_TRUE(Eval<bool>("pts[5].x ~= 1 or pts[5].y ~= 2"));
  const std::string first = Eval<std::string>("fmt(pts[7].x) .. ' ' .. fmt(pts[12].y)");
  TearDown();
  SetUp();
  Run(shake);
  RunFrames(30);
  EXPECT_EQ(Eval<std::string>("fmt(pts[7].x) .. ' ' .. fmt(pts[12].y)"), first);
}

// Functions that end their own tween, or another, while the library runs them: the
// tween stops at once and everything it held is released once.
TEST_F(TweenUtilsTest, UpdateFunctionMayKillItsOwnTweenAndOthers) {
  Run(R"(
    self_ = TweenUtils.TweenFloat(0, 10, 1, watch(function(v) note('self') TweenUtils.Kill(self_, true) end))
    TweenUtils.AddOnKill(self_, watch(function() note('self killed') end))
    victim = TweenUtils.TweenFloat(0, 10, 1, watch(function(v) note('victim') end))
    killer = TweenUtils.TweenFloat(0, 10, 1, watch(function(v) TweenUtils.Kill(victim) end))
    TweenUtils.AddOnKill(victim, watch(function() note('victim killed') TweenUtils.Kill(killer) end))
  )");
  RunFrames(3);
  EXPECT_EQ(Log(), "self,self,self killed,victim,victim killed");
  // In its last update a tween is completing already: a kill from there changes nothing.
  Run(R"(
    log = {}
    last = TweenUtils.TweenFloat(0, 10, 0.1, function(v) note(fmt(v)) if v == 10 then TweenUtils.Kill(last, true) end end)
    TweenUtils.AddOnComplete(last, function() note('done') end)
  )");
  RunFrames(3);
  EXPECT_EQ(Log(), "3.333,6.667,10,done");
  EXPECT_EQ(Active(), 0);
  EXPECT_EQ(Alive(), 0);
}

// A shake with an enormous vibrato costs what any shake costs per frame.
TEST_F(TweenUtilsTest, ShakeWithHugeVibratoStaysCheap) {
  Run("TweenUtils.TweenShake({x=0, y=0, z=0}, 1e6, function(v) last = v end, 1, 2147483647, 1e30)");
  RunFrames(3);
  EXPECT_TRUE(Eval<bool>("math.abs(last.x) <= 1 and math.abs(last.y) <= 1 and last.z == 0"));
}

// Closing the Lua host drops its tweens first (an endless one included) and releases
// their functions; frames after it run on without them.
TEST_F(TweenUtilsTest, ClosingTheLuaHostKillsItsTweens) {
  Run(R"(
    t = TweenUtils.TweenFloat(0, 1, 1, function(v) note(v) end)
    TweenUtils.SetLoops(t, -1)
    TweenUtils.AddOnKill(t, function() note('killed') end)
  )");
  RunFrames(2);
  EXPECT_EQ(Active(), 1);
  GameHost::LuaManager::Instance()->Close();
  EXPECT_EQ(Active(), 0);
  EXPECT_EQ(TweenManager::Instance().PooledCount(), 1);
  RunFrames(5);
}

}  // namespace

namespace {

// Many float tweens among others in one frame: each function still runs in the order its
// tween was made, an error in one leaves the later ones their values of that frame, and
// a change made by an earlier function to a later tween counts in the same frame (a
// killed tween gets no value, a new ease gives the value it computes).
TEST_F(TweenUtilsTest, UpdateFunctionsRunInOrderAndSeeEarlierChangesWithinTheFrame) {
  Run(R"(
    TweenUtils.TweenFloat(0, 30, 1, function(v) note('a' .. fmt(v)) end)
    local vec = TweenUtils.TweenVector2({x=0, y=0}, {x=30, y=0}, 1, function(v) note('v' .. fmt(v.x)) end)
    TweenUtils.SetEase(vec, Tweening.Ease.Linear)
    TweenUtils.TweenFloat(0, 30, 1, function(v) if v >= 2 then error('update broke') end note('b') end)
    TweenUtils.TweenFloat(0, 30, 1, function(v)
      if v >= 3 then TweenUtils.SetEase(late, Tweening.Ease.OutQuad) TweenUtils.Kill(victim) end
    end)
    victim = TweenUtils.TweenFloat(0, 30, 1, watch(function(v) note('x' .. fmt(v)) end))
    late = TweenUtils.TweenFloat(0, 30, 1, function(v) note('l' .. fmt(v)) end)
  )");
  RunFrames(1);
  EXPECT_EQ(Log(), "a1,v1,b,x1,l1");
  Run("log = {}");
  RunFrames(1);
  EXPECT_EQ(Log(), "a2,v2,x2,l2");
  EXPECT_TRUE(Logged("update broke"));
  Run("log = {}");
  RunFrames(1);
  EXPECT_EQ(Log(), "a3,v3,l5.7");  // OutQuad at a tenth: 30 * 0.1 * 1.9
  Run("log = {}");
  RunFrames(1);
  EXPECT_EQ(Log(), "a4,v4,l7.467");
  EXPECT_EQ(Alive(), 0);
}

}  // namespace
