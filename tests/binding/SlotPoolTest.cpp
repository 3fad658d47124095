// Trampoline slots: each state has its own block; closures beyond a block's slots, and
// states beyond the blocks, read their upvalue and still call their own target.
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BindingTestSupport.h"
#include "binding/SlotPool.h"

namespace {

namespace bd = binding::detail;

// Many functions of one call shape (int(int)), told apart by their results.
template <int N>
int AddN(int x) {
  return x + N;
}

struct Host {};

// More than one block holds of one shape, both for functions and for properties.
constexpr int kFunctions = bd::kSlotsPerBlock + 8;

// int members: their getters share one shape, as do their setters.
struct Wide {
  int f0 = 0, f1 = 1, f2 = 2, f3 = 3, f4 = 4, f5 = 5, f6 = 6, f7 = 7, f8 = 8, f9 = 9, f10 = 10, f11 = 11, f12 = 12,
      f13 = 13, f14 = 14, f15 = 15, f16 = 16, f17 = 17, f18 = 18, f19 = 19;
};
constexpr int kFields = 20;
static_assert(kFields > bd::kSlotsPerBlock);

template <size_t... K>
void BindFunctions(lua_State* L, std::index_sequence<K...>) {
  binding::Class<Host> c(L, "T.Fns");
  (c.StaticFunction("f" + std::to_string(K), &AddN<static_cast<int>(K)>), ...);
}

void BindAll(lua_State* L) {
  BindFunctions(L, std::make_index_sequence<kFunctions>{});
  binding::Class<Wide>(L, "T.Wide")
      .Constructor<>()
      .Property("f0", &Wide::f0).Property("f1", &Wide::f1).Property("f2", &Wide::f2).Property("f3", &Wide::f3)
      .Property("f4", &Wide::f4).Property("f5", &Wide::f5).Property("f6", &Wide::f6).Property("f7", &Wide::f7)
      .Property("f8", &Wide::f8).Property("f9", &Wide::f9).Property("f10", &Wide::f10).Property("f11", &Wide::f11)
      .Property("f12", &Wide::f12).Property("f13", &Wide::f13).Property("f14", &Wide::f14)
      .Property("f15", &Wide::f15).Property("f16", &Wide::f16).Property("f17", &Wide::f17)
      .Property("f18", &Wide::f18).Property("f19", &Wide::f19);
}

// Sums what every function and property gives, after writing each property: the
// result tells whether each closure reached its own target.
const char kCheck[] = R"(
  local s = 0
  for i = 0, NF - 1 do s = s + T.Fns["f" .. i](1000) - 1000 - i end
  local w = T.Wide.New()
  for i = 0, NW - 1 do
    if w["f" .. i] ~= i then s = s + 1 end
    w["f" .. i] = i * 7
  end
  for i = 0, NW - 1 do if w["f" .. i] ~= i * 7 then s = s + 1 end end
  return s
)";

int Mismatches(binding::LuaState& lua) {
  lua.DoString("NF, NW = " + std::to_string(kFunctions) + ", " + std::to_string(kFields));
  return lua.DoString<int>(kCheck);
}

// Whether T.Fns.f0 is called through a trampoline rather than an upvalue read.
bool FirstFunctionIsSlotted(lua_State* L) {
  using F = int (*)(int);
  using Inv = bd::Invoker<F, int, std::tuple<int>>;
  lua_getglobal(L, "T");
  lua_getfield(L, -1, "Fns");
  lua_getfield(L, -1, "f0");
  lua_CFunction f = lua_tocfunction(L, -1);
  lua_pop(L, 3);
  const auto& table = bd::SlotPool<Inv, binding::Function>::kTable;
  return std::find(table.begin(), table.end(), f) != table.end();
}

class SlotPoolTest : public bindingtest::LuaTest {};

TEST_F(SlotPoolTest, ClosuresBeyondTheStatesSlotsCallTheirOwnTargets) {
  BindAll(lua);
  EXPECT_TRUE(FirstFunctionIsSlotted(lua));
  EXPECT_EQ(Mismatches(lua), 0);
}

TEST_F(SlotPoolTest, StatesBeyondTheBlocksCallTheirOwnTargets) {
  BindAll(lua);
  std::vector<std::unique_ptr<binding::LuaState>> more;
  for (int i = 0; i < bd::kSlotBlocks + 1; ++i) {
    more.push_back(std::make_unique<binding::LuaState>());
    BindAll(*more.back());
  }
  EXPECT_FALSE(FirstFunctionIsSlotted(*more.back())) << "every block is in use";
  EXPECT_EQ(Mismatches(lua), 0);
  for (auto& state : more) EXPECT_EQ(Mismatches(*state), 0);
}

TEST_F(SlotPoolTest, AClosedStatesBlockServesTheNextState) {
  for (int round = 0; round < 3 * bd::kSlotBlocks; ++round) {
    binding::LuaState state;
    BindAll(state);
    EXPECT_TRUE(FirstFunctionIsSlotted(state)) << "round " << round;
    EXPECT_EQ(Mismatches(state), 0);
  }
}

TEST_F(SlotPoolTest, StatesOnSeveralThreadsCallTheirOwnTargets) {
  std::vector<int> mismatches(4, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &mismatches] {
      int total = 0;
      for (int round = 0; round < 20; ++round) {
        binding::LuaState state;
        BindAll(state);
        total += Mismatches(state);
      }
      mismatches[t] = total;
    });
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
