// The cost of profiling a frame loop, in one run (Release tree):
//   FrameLoop/profile_out vs FrameLoop/plain: the frame loop with the per-frame profile
//     file (--profile-out) against without it; target <= 1.05x.
//   FrameLoop/record_all: only the statistics' sources read every frame (what the file
//     adds before its line), to tell the two costs apart.
//   RuntimeProfiler/GetResult: the report text built every frame; target < 50 us.
// The frame loop is a scene like the demo's after its start: 300 scene objects with
// components, 200 UI objects, a Lua state with the scripts' per-frame table work.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "binding/Binding.h"
#include "engine/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/UIObject.h"
#include "profiler/ProfileWriter.h"
#include "profiler/RuntimeProfiler.h"
#include "engine/profiling/Statistics.h"

namespace {

// Per-frame work in every component: a little arithmetic on its own state.
class Spinner : public engine::Component {
 public:
  void Update() override {
    for (int i = 0; i < 50; ++i) angle_ = angle_ * 0.999 + i;
    benchmark::DoNotOptimize(angle_);
  }

 private:
  double angle_ = 0;
};

struct Scene {
  Scene() {
    engine::Engine::Reset();
    for (int i = 0; i < 300; ++i) {
      auto go = engine::GameObject::Create("obj" + std::to_string(i));
      go->AddComponent<Spinner>();
      objects.push_back(go);
    }
    for (int i = 0; i < 200; ++i)
      ui.push_back(std::make_shared<engine::ui::UIObject>(engine::ui::ObjectKind::Image, "img"));
    lua.DoString("frame = 0 function Tick() frame = frame + 1 local t = {} for i = 1, 200 do t[i] = i * frame end end",
                 "bench");
    engine::Engine::Instance().RunFrames(1);
  }
  ~Scene() {
    objects.clear();
    engine::Engine::Reset();
  }
  void Frame() {
    engine::Engine::Instance().RunFrames(1);
    lua.DoString("Tick()", "bench");
  }
  std::vector<std::shared_ptr<engine::GameObject>> objects;
  std::vector<std::shared_ptr<engine::ui::UIObject>> ui;
  binding::LuaState lua;
};

void BM_FrameLoop_plain(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    scene.Frame();
    benchmark::DoNotOptimize(std::chrono::steady_clock::now() - start);
  }
}
BENCHMARK(BM_FrameLoop_plain)->Name("FrameLoop/plain");

void BM_FrameLoop_profile_out(benchmark::State& state) {
  Scene scene;
  const std::string path = (std::filesystem::temp_directory_path() / "gh_bench_profile.jsonl").string();
  {
    Profiling::ProfileWriter writer(path);
    for (auto _ : state) {
      auto start = std::chrono::steady_clock::now();
      scene.Frame();
      writer.WriteFrame(std::chrono::steady_clock::now() - start);
    }
    writer.Close();
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_FrameLoop_profile_out)->Name("FrameLoop/profile_out");

void BM_RecordAll(benchmark::State& state) {
  Scene scene;
  engine::profiling::Statistics::SetRecordAll(true);
  for (auto _ : state) scene.Frame();
  engine::profiling::Statistics::SetRecordAll(false);
}
BENCHMARK(BM_RecordAll)->Name("FrameLoop/record_all");

void BM_GetResult(benchmark::State& state) {
  Scene scene;
  RuntimeProfiler::Start();
  for (auto _ : state) {
    state.PauseTiming();
    scene.Frame();
    state.ResumeTiming();
    benchmark::DoNotOptimize(RuntimeProfiler::GetResult());
  }
  RuntimeProfiler::Reset();
}
BENCHMARK(BM_GetResult)->Name("RuntimeProfiler/GetResult");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "FrameLoop/profile_out", "FrameLoop/plain", 1.05);
  auto it = reporter.times.find("RuntimeProfiler/GetResult");
  if (it != reporter.times.end())
    std::printf("RuntimeProfiler/GetResult = %.1f us per call (target < 50 us) %s\n", it->second / 1000.0,
                it->second < 50000 ? "ok" : "OVER");
  return 0;
}
