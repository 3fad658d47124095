// 10,000 float tweens whose values go to Lua update functions, one frame per iteration,
// against a plain Lua loop over the same 10,000 functions computing the same OutQuad
// values (JIT-compiled, called once per frame from C++). The ratio line at the end is
// tweens / loop.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchRatio.h"
#include "binding/Binding.h"
#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/tween/TweenManager.h"
#include "presentation/TweenUtilsBinding.h"

namespace {

constexpr int kTweens = 10000;
constexpr double kFrame = 1.0 / 60;

// Each tween's function adds its value to a sum, so no call can be left out.
const char kSetup[] = R"(
local N = ...
sum = 0
fs, starts, ends = {}, {}, {}
for i = 1, N do
  fs[i] = function(v) sum = sum + v end
  starts[i], ends[i] = 0, i
end
)";

const char kTweensScript[] = R"(
local N = ...
for i = 1, N do
  local t = TweenUtils.TweenFloat(starts[i], ends[i], 1e6, fs[i])
  TweenUtils.SetEase(t, Tweening.Ease.OutQuad)
end
)";

// What the tweens compute: OutQuad from start to end over the same duration.
const char kLoopScript[] = R"(
local N = ...
local fs, starts, ends = fs, starts, ends
local elapsed, duration = 0, 1e6
function frame(dt)
  elapsed = elapsed + dt
  local p = elapsed / duration
  local e = p * (2 - p)
  for i = 1, N do
    local s = starts[i]
    fs[i](s + (ends[i] - s) * e)
  end
end
)";

struct Host {
  binding::LuaState lua;
  Host(const char* script) {
    engine::Engine::Reset();
    engine::Log::SetEchoToStderr(false);
    binding::Module(lua, "Tweening");
    BindTweening(lua);
    BindTweenUtils(lua);
    lua.Start();
    for (const char* chunk : {kSetup, script}) {
      luaL_loadstring(lua, chunk);
      lua_pushinteger(lua, kTweens);
      binding::ProtectedCall(lua, 1, 0);
    }
  }
  ~Host() { engine::Engine::Reset(); }
};

void BM_TweenUtils10k(benchmark::State& state) {
  Host host(kTweensScript);
  auto& manager = engine::tween::TweenManager::Instance();
  for (auto _ : state) manager.Update(kFrame);
  if (manager.ActiveCount() != kTweens) state.SkipWithError("the tweens did not all run");
}

void BM_PlainLuaLoop10k(benchmark::State& state) {
  Host host(kLoopScript);
  binding::LuaFunction frame = binding::GetFunction(host.lua, "frame");
  for (auto _ : state) frame.Call<void>(kFrame);
}

BENCHMARK(BM_TweenUtils10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLuaLoop10k)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "BM_TweenUtils10k", "BM_PlainLuaLoop10k", 1.3);
  benchmark::Shutdown();
  return 0;
}
