// The scene helpers' Raw getters against the property they spare: t:RawGetPosition()
// (three numbers) and t.position (a new {x, y, z} table), each in a Lua loop over one
// root transform, and again below a parent (where both pay for the world matrix), in
// one run. Prints the time ratio (target: Raw at most half the property's
// time) and the Lua heap and C++ allocations per call (target: none for Raw).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "BenchRatio.h"
#include "binding/Binding.h"
#include "engine/base/Log.h"
#include "script/EngineApiBinding.h"

namespace {
// Times four Lua loops in one shared Lua state, then measures what two of them allocate. The
// script defines the loops as globals, the fixture fetches them into an array, and the index
// called side picks one for both the timing and the allocation run. The replaced operator new
// counts for the whole program, so the C++ figure is the difference between two readings.
std::atomic<long> g_allocations{0};
}

// malloc(0) may return null, which would look like a failure, so a zero size asks for one byte.
// Relaxed order is enough, as the counter guards no other data.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kLoop = 1000;

// The loops return their sums so that the values read are used: the root is at (4, 5, 6), so
// RawLoop(1000) gives 15000. HeapPerCall stops the collector so that dead tables still count, and
// converts kilobytes to bytes: growth of 9765.625 over 100000 calls is 100 bytes each.
const char kScript[] = R"lua(
local go = EngineApi.GameObject.New("bench")
local parent = EngineApi.GameObject.New("parent")
go.transform:SetParent(parent.transform)
parent.transform:SetPosition(1, 2, 3)
go.transform:SetLocalPosition(4, 5, 6)
local root = EngineApi.GameObject.New("root")
root.transform:SetPosition(4, 5, 6)
local t = root.transform
local child = go.transform
function RawLoop(n)
  local s = 0
  for i = 1, n do
    local x, y, z = t:RawGetPosition()
    s = s + x + y + z
  end
  return s
end
function PropertyLoop(n)
  local s = 0
  for i = 1, n do
    local p = t.position
    s = s + p.x + p.y + p.z
  end
  return s
end
-- The same below a parent: the world position costs a matrix walk on both sides.
function ChildRawLoop(n)
  local s = 0
  for i = 1, n do
    local x, y, z = child:RawGetPosition()
    s = s + x + y + z
  end
  return s
end
function ChildPropertyLoop(n)
  local s = 0
  for i = 1, n do
    local p = child.position
    s = s + p.x + p.y + p.z
  end
  return s
end
-- Lua heap bytes per call, the collector stopped meanwhile.
function HeapPerCall(loop, n)
  collectgarbage("collect")
  collectgarbage("stop")
  local before = collectgarbage("count")
  loop(n)
  local after = collectgarbage("count")
  collectgarbage("restart")
  return (after - before) * 1024 / n
end
)lua";

struct Fixture {
  // Declared before loops, so the functions are destroyed before the state they came from.
  binding::LuaState lua;
  binding::LuaFunction loops[4];
  Fixture() {
    GameHost::BindEngineApi(lua);
    lua.Start();
    lua.DoString(kScript, "bench");
    loops[0] = binding::GetFunction(lua, "RawLoop");
    loops[1] = binding::GetFunction(lua, "PropertyLoop");
    loops[2] = binding::GetFunction(lua, "ChildRawLoop");
    loops[3] = binding::GetFunction(lua, "ChildPropertyLoop");
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void RunLoop(benchmark::State& state, int side) {
  Fixture& f = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(f.loops[side].Call<double>(kLoop));
  // One iteration is a single call into Lua making 1000 reads, which spreads the cost of that call
  // and makes the item rate per read.
  state.SetItemsProcessed(state.iterations() * kLoop);
}

void PrintHeap(const char* name, int side) {
  Fixture& f = Shared();
  constexpr int kCalls = 100000;
  const double luaBytes = binding::GetFunction(f.lua, "HeapPerCall").Call<double>(f.loops[side], kCalls);
  const long before = g_allocations.load();
  // Run again on its own so the count leaves out the lookup and call of HeapPerCall. One stray
  // allocation in Call adds 0.00001, which prints as 0.000.
  f.loops[side].Call<double>(kCalls);
  const double cppAllocations = static_cast<double>(g_allocations.load() - before) / kCalls;
  std::printf("  %-22s Lua heap %6.1f bytes per call, C++ allocations %.3f per call\n", name, luaBytes, cppAllocations);
}

}  // namespace

int main(int argc, char** argv) {
  engine::Log::SetEchoToStderr(false);
  benchmark::RegisterBenchmark("raw/RawGetPosition", [](benchmark::State& s) { RunLoop(s, 0); });
  benchmark::RegisterBenchmark("property/position", [](benchmark::State& s) { RunLoop(s, 1); });
  benchmark::RegisterBenchmark("raw/child RawGetPosition", [](benchmark::State& s) { RunLoop(s, 2); });
  benchmark::RegisterBenchmark("property/child position", [](benchmark::State& s) { RunLoop(s, 3); });
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  // These names must match the registered ones exactly, as they select the recorded results.
  PrintRatio(reporter, "raw/RawGetPosition", "property/position", 0.5);
  PrintRatio(reporter, "raw/child RawGetPosition", "property/child position", 0.5);
  PrintHeap("t:RawGetPosition()", 0);
  PrintHeap("t.position", 1);
  benchmark::Shutdown();
  return 0;
}
