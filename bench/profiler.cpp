// The cost of profiling a frame loop, in one run (Release tree):
//   FrameLoop/profile_out vs FrameLoop/plain: the frame loop with the per-frame profile
//     file (--profile-out) against without it; target <= 1.05x.
//   FrameLoop/record_all: only the statistics' sources read every frame (what the file
//     adds before its line; the process memory figures once per 100 ms), to tell the two
//     costs apart.
//   RuntimeProfiler/GetResult: the report text built every frame; target < 50 us.
// The frame loop is a scene like the demo's after its start: 300 scene objects with
// components, 200 UI objects, a Lua state with the scripts' per-frame table work.
// Then the demo itself: `gamehost run` of content/demo (packed as an installed 1.0.0, on
// the desktop, no servers: it boots, logs in through the SDK, finds no game server and
// quits, some 20 frames; at most kDemoFrames) with --profile-out against without it, in
// alternating pairs: the game thread's frame work (--frame-times) and the whole process's
// CPU time (the profile's writer thread included); target <= 1.05x.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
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

namespace fs = std::filesystem;

constexpr int kDemoFrames = 600;
constexpr int kDemoPairs = 5;

struct DemoRun {
  double workMs = 0;  // the frames' work on the game thread
  double cpuMs = 0;   // the process's CPU time, every thread
  int frames = 0;
};

double ChildrenCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// One run of the packed demo in a fresh data folder; false when it failed.
bool RunDemo(const fs::path& gamehost, const fs::path& dir, bool profile, DemoRun& out) {
  fs::remove_all(dir / "data");
  fs::create_directories(dir / "data");
  std::string cmd = gamehost.string() + " run --app " + (dir / "app").string() + " --data " + (dir / "data").string() +
                    " --frames " + std::to_string(kDemoFrames) + " --frame-times " + (dir / "times.txt").string();
  if (profile) cmd += " --profile-out " + (dir / "profile.jsonl").string();
  const double cpuBefore = ChildrenCpuMs();
  if (std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()) != 0) return false;
  out.cpuMs = ChildrenCpuMs() - cpuBefore;
  std::ifstream times(dir / "times.txt");
  long long start = 0, workUs = 0;
  out.workMs = 0;
  out.frames = 0;
  while (times >> start >> workUs) {
    out.workMs += workUs / 1e3;
    ++out.frames;
  }
  return out.frames > 0;
}

void RunDemoPairs() {
  const fs::path gamehost = fs::read_symlink("/proc/self/exe").parent_path() / "gamehost";
  if (!fs::exists(gamehost)) {
    std::printf("demo frame loop: not measured (build the gamehost target in this tree)\n");
    return;
  }
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("gh_bench_demo_" + std::to_string(rd()));
  fs::create_directories(dir);
  const std::string pack = gamehost.string() + " pack " + GH_SOURCE_DIR + "/content/demo --version 1.0.0 --app " +
                           (dir / "app").string() + " >/dev/null 2>&1";
  DemoRun plain, profiled;
  bool ok = std::system(pack.c_str()) == 0;
  for (int pair = 0; ok && pair < kDemoPairs; ++pair) {
    DemoRun a, b;
    ok = RunDemo(gamehost, dir, false, a) && RunDemo(gamehost, dir, true, b);
    std::printf("demo pair %d: plain %d frames, work %.1f ms, cpu %.1f ms; profile_out %d frames, work %.1f ms, cpu %.1f ms\n",
                pair + 1, a.frames, a.workMs, a.cpuMs, b.frames, b.workMs, b.cpuMs);
    plain.workMs += a.workMs, plain.cpuMs += a.cpuMs, profiled.workMs += b.workMs, profiled.cpuMs += b.cpuMs;
  }
  fs::remove_all(dir);
  if (!ok) {
    std::printf("demo frame loop: a run of gamehost failed\n");
    return;
  }
  for (auto [what, ratio] : {std::pair{"game-thread frame work", profiled.workMs / plain.workMs},
                             std::pair{"process CPU time", profiled.cpuMs / plain.cpuMs}})
    std::printf("ratio demo profile_out / plain (%s) = %.3f (target <= 1.05) %s\n", what, ratio,
                ratio <= 1.05 ? "ok" : "OVER");
}

// Each case's median over its repetitions, by real and by the game thread's CPU time: on
// a shared machine the real times of one repetition swing with the load.
class MedianReporter : public RecordingReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times[run.run_name.str()] = run.GetAdjustedRealTime();
        cpu[run.run_name.str()] = run.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> cpu;
};

}  // namespace

int main(int argc, char** argv) {
  // Repetitions interleaved in random order, so a stretch of load falls on both cases.
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=7";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {repetitions, interleaving, aggregates});  // flags given later win
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "FrameLoop/profile_out", "FrameLoop/plain", 1.05);
  auto plainCpu = reporter.cpu.find("FrameLoop/plain"), profileCpu = reporter.cpu.find("FrameLoop/profile_out");
  if (plainCpu != reporter.cpu.end() && profileCpu != reporter.cpu.end())
    std::printf("ratio FrameLoop/profile_out / FrameLoop/plain, game-thread CPU time = %.3f (target <= 1.05) %s\n",
                profileCpu->second / plainCpu->second, profileCpu->second / plainCpu->second <= 1.05 ? "ok" : "OVER");
  auto it = reporter.times.find("RuntimeProfiler/GetResult");
  if (it != reporter.times.end())
    std::printf("RuntimeProfiler/GetResult = %.1f us per call (target < 50 us) %s\n", it->second / 1000.0,
                it->second < 50000 ? "ok" : "OVER");
  RunDemoPairs();
  return 0;
}
