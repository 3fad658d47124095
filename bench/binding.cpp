// Cost of the binding layer against the same operation written by hand on the plain
// Lua C API (the floor). Each case runs a Lua loop of kLoop operations (the host call:
// kLoop calls from C++ into a script function); the report at the end prints
// bound/floor for each operation.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "binding/Binding.h"
#include "binding/StateData.h"
#include "engine/base/Log.h"

namespace {

// Divides out again in RatioReporter, so the tables show time per operation. A large count spreads
// the cost of entering the chunk: with 1000 operations, one lua_pcall adds a thousandth of its
// time to each.
constexpr int kLoop = 1000;

struct Point {
  Point(int x_, int y_) : x(x_), y(y_) {}
  // Gives the destructor an effect the compiler must keep, so collecting a Point runs real code on
  // every side.
  ~Point() { benchmark::DoNotOptimize(x); }
  int Sum(int k) const { return x + y + k; }
  static int Add(int a, int b) { return a + b; }
  int x;
  int y;
};

// ---- the floor: hand-written on the Lua C API ----
const char kFloorPoint[] = "FloorPoint";
// A second metatable for the same struct: its __index is a C function that compares names, while
// FloorPoint's is a plain table. Sharing one would make the method loop pay for the property
// dispatch.
const char kFloorPointProps[] = "FloorPointProps";

// Raises a Lua error unless argument 1 is a userdata with exactly this metatable, so callers can
// use the result without a null test.
Point* CheckPoint(lua_State* L, const char* meta) { return static_cast<Point*>(luaL_checkudata(L, 1, meta)); }

int FloorAdd(lua_State* L) {
  int a = static_cast<int>(luaL_checkinteger(L, 1));
  int b = static_cast<int>(luaL_checkinteger(L, 2));
  lua_pushinteger(L, Point::Add(a, b));
  return 1;
}
int FloorSum(lua_State* L) {
  Point* p = CheckPoint(L, kFloorPoint);
  lua_pushinteger(L, p->Sum(static_cast<int>(luaL_checkinteger(L, 2))));
  return 1;
}
int FloorGc(lua_State* L) {
  // No metatable check here, so one function serves both metatables. Only the destructor runs: the
  // memory belongs to Lua, which frees it itself.
  static_cast<Point*>(lua_touserdata(L, 1))->~Point();
  return 0;
}
int FloorIndex(lua_State* L) {
  Point* p = CheckPoint(L, kFloorPointProps);
  const char* k = luaL_checkstring(L, 2);
  if (std::strcmp(k, "x") == 0) lua_pushinteger(L, p->x);
  else if (std::strcmp(k, "y") == 0) lua_pushinteger(L, p->y);
  else return luaL_error(L, "no member %s", k);
  return 1;
}
int FloorNewIndex(lua_State* L) {
  Point* p = CheckPoint(L, kFloorPointProps);
  const char* k = luaL_checkstring(L, 2);
  // Converted before the name is compared, so a value that is not a number raises its error even
  // for an unknown member.
  int v = static_cast<int>(luaL_checkinteger(L, 3));
  if (std::strcmp(k, "x") == 0) p->x = v;
  else if (std::strcmp(k, "y") == 0) p->y = v;
  else return luaL_error(L, "no member %s", k);
  return 0;
}
// Both arguments are checked before the userdata exists, and the metatable is attached only after
// construction. An error in between can therefore never leave __gc a block that holds no Point.
int FloorNew(lua_State* L) {
  int x = static_cast<int>(luaL_checkinteger(L, 1));
  int y = static_cast<int>(luaL_checkinteger(L, 2));
  new (lua_newuserdata(L, sizeof(Point))) Point(x, y);
  luaL_getmetatable(L, kFloorPoint);
  lua_setmetatable(L, -2);
  return 1;
}

void RegisterFloor(lua_State* L) {
  luaL_newmetatable(L, kFloorPoint);
  lua_newtable(L);
  lua_pushcfunction(L, FloorSum);
  lua_setfield(L, -2, "Sum");
  // Pops the method table into the metatable, which is on top again for the __gc field that
  // follows.
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, FloorGc);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
  luaL_newmetatable(L, kFloorPointProps);
  lua_pushcfunction(L, FloorIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, FloorNewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, FloorGc);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushcfunction(L, FloorAdd);
  lua_setfield(L, -2, "Add");
  lua_pushcfunction(L, FloorNew);
  lua_setfield(L, -2, "New");
  lua_setglobal(L, "Floor");
  // Objects for the method and property loops.
  lua_pushcfunction(L, FloorNew);
  lua_pushinteger(L, 1);
  lua_pushinteger(L, 2);
  lua_call(L, 2, 1);
  lua_setglobal(L, "floorObj");
  // FloorNew always attaches FloorPoint, so this second object gets its metatable replaced below
  // before it becomes floorProps.
  lua_pushcfunction(L, FloorNew);
  lua_pushinteger(L, 1);
  lua_pushinteger(L, 2);
  lua_call(L, 2, 1);
  luaL_getmetatable(L, kFloorPointProps);
  lua_setmetatable(L, -2);
  lua_setglobal(L, "floorProps");
}

// The same class twice: closures that find their target through a trampoline slot
// ("bound", SlotPool.h) and closures that read it from their upvalue ("upvalue").
void RegisterBound(lua_State* L) {
  for (bool slots : {true, false}) {
    binding::Data(L).slotTrampolines = slots;
    binding::Class<Point>(L, slots ? "Bound.Point" : "Upvalue.Point")
        .Constructor<int, int>()
        .StaticFunction("Add", &Point::Add)
        .Method("Sum", &Point::Sum)
        .Property("x", &Point::x)
        .Property("y", &Point::y);
  }
  // The last pass left the switch off; it is on again before the objects are made and for whatever
  // uses this state later.
  binding::Data(L).slotTrampolines = true;
  binding::DoString(L, "boundObj = Bound.Point.New(1, 2) upvalueObj = Upvalue.Point.New(1, 2)");
}

// Loops: `n` operations each, on the floor table/object or the bound one.
const char* const kLoops[][2] = {
    {"static call", "local T, n = %s, ... local s = 0 for i = 1, n do s = s + T.Add(i, 2) end return s"},
    {"method call", "local o, n = %s, ... local s = 0 for i = 1, n do s = s + o:Sum(i) end return s"},
    {"property read", "local o, n = %s, ... local s = 0 for i = 1, n do s = s + o.x end return s"},
    {"property write", "local o, n = %s, ... for i = 1, n do o.x = i end return o.x"},
    {"New", "local T, n = %s, ... local o for i = 1, n do o = T.New(i, 2) end return o"},
};
// Entry k belongs to row k of kLoops: the static call and New need the class table, the other
// three an object. The property rows name floorProps because floorObj has no x or y to look up.
const char* const kFloorSubject[] = {"Floor", "floorObj", "floorProps", "floorProps", "Floor"};
const char* const kBoundSubject[] = {"Bound.Point", "boundObj", "boundObj", "boundObj", "Bound.Point"};
const char* const kUpvalueSubject[] = {"Upvalue.Point", "upvalueObj", "upvalueObj", "upvalueObj", "Upvalue.Point"};
// Same order as kSides: the side number 0, 1 or 2 picks the subject here, the name there and the
// row of Fixture::loops.
const char* const* const kSubjects[] = {kFloorSubject, kBoundSubject, kUpvalueSubject};
const char* const kSides[] = {"floor", "bound", "upvalue"};

struct Fixture {
  binding::LuaState lua;
  // Registry references to the compiled chunks, indexed by side, then by row of kLoops. Compiling
  // once keeps the parser out of the timings.
  int loops[3][5];
  Fixture() {
    RegisterFloor(lua);
    RegisterBound(lua);
    binding::DoString(lua, "function HostTarget(i) return i + 1 end");
    for (int side = 0; side < 3; ++side) {
      for (int k = 0; k < 5; ++k) {
        char code[512];
        // Side 1 with row 0 gives "local T, n = Bound.Point, ... local s = 0 ...": the subject is
        // looked up once per run of the chunk, and n comes from the caller's argument.
        std::snprintf(code, sizeof code, kLoops[k][1], kSubjects[side][k]);
        if (luaL_loadstring(lua, code) != 0) std::abort();
        loops[side][k] = luaL_ref(lua, LUA_REGISTRYINDEX);
      }
    }
  }
};

// Built on first use, then shared by all cases. Objects keep their state between them: the
// property write loop leaves x at 1000, which changes later sums but not the work done.
Fixture& Shared() {
  static Fixture f;
  return f;
}

void RunLoop(benchmark::State& state, int side, int k) {
  Fixture& f = Shared();
  lua_State* L = f.lua;
  // Garbage left by an earlier case, such as the objects of a New loop, is collected before the
  // clock starts. Collection during the loop still counts.
  lua_gc(L, LUA_GCCOLLECT, 0);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, f.loops[side][k]);
    lua_pushinteger(L, kLoop);
    if (lua_pcall(L, 1, 1, 0) != 0) {
      // The message is a string owned by Lua, so it is handed over before the pop. The library
      // requires leaving the loop after this call.
      state.SkipWithError(lua_tostring(L, -1));
      lua_pop(L, 1);
      break;
    }
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * kLoop);
}

// kLoop calls from C++ into HostTarget(i): by hand with lua_pcall, or as a LuaFunction
// (nesting count, collector on for the call, traceback handler, result conversion).
void RunHostCalls(benchmark::State& state, int side) {
  Fixture& f = Shared();
  lua_State* L = f.lua;
  // Fetched once, outside the timing; the hand-written side looks the global up by name on each
  // call.
  binding::LuaFunction target = binding::GetFunction(L, "HostTarget");
  lua_gc(L, LUA_GCCOLLECT, 0);
  for (auto _ : state) {
    // Adds i + 1 for i from 0 to 999, which is 500500 and fits an int.
    int sum = 0;
    for (int i = 0; i < kLoop; ++i) {
      if (side == 0) {
        lua_getglobal(L, "HostTarget");
        lua_pushinteger(L, i);
        if (lua_pcall(L, 1, 1, 0) != 0) std::abort();
        sum += static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
      } else {
        sum += target.Call<int>(i);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kLoop);
}

// Collects the time per operation of every run for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Aggregate rows such as mean and median are left out, so they cannot replace a measured time.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
      {
        // The fastest repetition: the least disturbed by other work on the machine.
        std::string name = run.run_name.function_name;
        // The adjusted time is per iteration, and one iteration is kLoop operations: 12000 ns
        // becomes 12 ns.
        double t = run.GetAdjustedRealTime() / kLoop;
        auto it = perOp.find(name);
        if (it == perOp.end() || t < it->second) perOp[name] = t;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> perOp;
};

}  // namespace

int main(int argc, char** argv) {
  engine::Log::SetEchoToStderr(false);
  for (int k = 0; k < 5; ++k)
    for (int side = 0; side < 3; ++side)
      benchmark::RegisterBenchmark((std::string(kSides[side]) + "/" + kLoops[k][0]).c_str(),
                                   [side, k](benchmark::State& s) { RunLoop(s, side, k); });
  benchmark::RegisterBenchmark("floor/host call", [](benchmark::State& s) { RunHostCalls(s, 0); });
  benchmark::RegisterBenchmark("bound/host call", [](benchmark::State& s) { RunHostCalls(s, 1); });
  // Repetitions in random order, so that floor and bound runs see the same machine load.
  std::vector<char*> args(argv, argv + argc);
  // These strings must outlive Initialize and be writable, since args holds pointers into them.
  std::string reps = "--benchmark_repetitions=11", shuffle = "--benchmark_enable_random_interleaving=true",
              minTime = "--benchmark_min_time=0.05";
  bool custom = false;
  // One argument containing "repetitions" drops all three defaults, including the random order and
  // the minimum time. A filter alone keeps them.
  for (int i = 1; i < argc; ++i) custom = custom || std::string(argv[i]).find("repetitions") != std::string::npos;
  if (!custom) {
    args.push_back(reps.data());
    args.push_back(shuffle.data());
    args.push_back(minTime.data());
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nbound / floor (fastest repetition, time per operation; target <= 1.30)\n");
  // The sixth row is the host call, which has no entry in kLoops; the test on k keeps the index in
  // range.
  for (int k = 0; k < 6; ++k) {
    const char* name = k < 5 ? kLoops[k][0] : "host call";
    auto floor = reporter.perOp.find(std::string("floor/") + name);
    auto bound = reporter.perOp.find(std::string("bound/") + name);
    // A filter on the command line can leave out either side; such a row is skipped.
    if (floor == reporter.perOp.end() || bound == reporter.perOp.end()) continue;
    std::printf("  %-15s %7.1f ns  vs %7.1f ns   %.2fx\n", name, bound->second, floor->second,
                bound->second / floor->second);
  }
  std::printf("\nslot trampoline / upvalue read (fastest repetition, time per operation)\n");
  // Five rows only: the host call is not registered for the upvalue side.
  for (int k = 0; k < 5; ++k) {
    auto bound = reporter.perOp.find(std::string("bound/") + kLoops[k][0]);
    auto upvalue = reporter.perOp.find(std::string("upvalue/") + kLoops[k][0]);
    if (bound == reporter.perOp.end() || upvalue == reporter.perOp.end()) continue;
    std::printf("  %-15s %7.1f ns  vs %7.1f ns   %.3f\n", kLoops[k][0], bound->second, upvalue->second,
                bound->second / upvalue->second);
  }
  benchmark::Shutdown();
  return 0;
}
