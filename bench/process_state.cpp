// Reaching a piece of process state against the function-local static it replaced, in
// the same accessor shape (one call that is not inlined, a static made at its first use),
// one counter bumped per call.
//   bench_process_state   prints "ratio piece / static" (target <= 1.05)
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchRatio.h"
#include "engine/base/ProcessState.h"

namespace {

struct Counter {
  uint64_t value = 0;
};
struct PeerCounter {
  uint64_t value = 0;
};
[[gnu::noinline]] PeerCounter MakePeer() { return PeerCounter{}; }

[[gnu::noinline]] Counter& ViaPiece() { return engine::ProcessState::Get<Counter>(); }

[[gnu::noinline]] PeerCounter& ViaStatic() {
  static PeerCounter counter = MakePeer();
  return counter;
}

void BM_PieceAccess(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(++ViaPiece().value);
}
void BM_FunctionLocalStatic(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(++ViaStatic().value);
}
BENCHMARK(BM_PieceAccess)->MinTime(1.0);
BENCHMARK(BM_FunctionLocalStatic)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "BM_PieceAccess/min_time:1.000", "BM_FunctionLocalStatic/min_time:1.000", 1.05);
  benchmark::Shutdown();
  return 0;
}
