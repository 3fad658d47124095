// Server connection throughput.
//   Reassembly/*: cutting 100-byte-body frames out of 64 KiB chunks, against a
//   plain memcpy of the same bytes (frames/s and bytes/s).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/Log.h"
#include "net/FrameAssembler.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kBody = 100;
constexpr size_t kChunk = 65536;

Bytes FrameStream(size_t frames) {
  Bytes out;
  out.reserve(frames * (kBody + 10));
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t head[10] = {0x4D, 0x5A, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(kBody)};
    out.insert(out.end(), head, head + 10);
    for (size_t j = 0; j < kBody; ++j) out.push_back(static_cast<uint8_t>(i + j));
  }
  return out;
}

const Bytes& Stream() {
  static const Bytes stream = FrameStream(40000);  // about 4.4 MB
  return stream;
}

void Reassembly_Frames(benchmark::State& state) {
  const Bytes& stream = Stream();
  size_t frames = 0;
  for (auto _ : state) {
    GameHost::FrameAssembler assembler;
    for (size_t at = 0; at < stream.size(); at += kChunk) {
      const size_t n = std::min(kChunk, stream.size() - at);
      assembler.OnReceive(stream.data() + at, n, [&](Bytes&& body) {
        benchmark::DoNotOptimize(body.data());
        ++frames;
      });
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(Reassembly_Frames)->Unit(benchmark::kMillisecond);

void Reassembly_MemcpyPeer(benchmark::State& state) {
  const Bytes& stream = Stream();
  std::vector<uint8_t> target(stream.size());
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += kChunk) {
      const size_t n = std::min(kChunk, stream.size() - at);
      std::memcpy(target.data() + at, stream.data() + at, n);
    }
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (stream.size() / (kBody + 10))));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(Reassembly_MemcpyPeer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  engine::Log::SetEchoToStderr(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
