// Video decoding against its peer, and the game thread while a video plays:
//   the player decoding a 720p H.264 clip to RGBA frames of its size (every frame
//   converted) vs `ffmpeg -f null` decoding the same clip;
//   the longest game-thread frame (engine frames paced at 30 a second) while the player
//   shows that clip in a 1280x720 render texture (target < 2 ms).
// The clip is made by ffmpeg in /tmp for the run and deleted afterwards.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "BenchRatio.h"
#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/render/VideoPlayer.h"
#include "engine/scene/GameObject.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSeconds = 10;
constexpr int kFps = 30;

std::filesystem::path g_dir;
std::string g_clip;
double g_longestFrameMs = 0;
double g_coldFrameMs = 0;  // the process's first engine frame, before any video
int g_longestFrameAt = 0;  // the engine frame (of its run) that took longest

void Run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("command failed: " + cmd);
}

void BM_PlayerDecode720p(benchmark::State& state) {
  int64_t frames = 0;
  for (auto _ : state) {
    engine::render::VideoPlayer player;
    player.SetTargetTexture(std::make_shared<engine::render::RenderTexture>(kWidth, kHeight));
    player.SetUrl(g_clip);
    player.Prepare();
    // Every frame is due at once: the worker decodes and converts them all.
    if (!player.WaitDecodedThrough(1e12, 300)) state.SkipWithError("decoding did not end");
    frames = player.decodedFrames();
    player.Stop();
  }
  state.counters["frames"] = static_cast<double>(frames);
}

void BM_FfmpegNullCommand(benchmark::State& state) {
  for (auto _ : state) Run("ffmpeg -v error -nostdin -i " + g_clip + " -f null -");
}

void BM_LongestGameFrameWhilePlaying(benchmark::State& state) {
  auto& eng = engine::Engine::Instance();
  for (auto _ : state) {
    engine::Engine::Reset();
    eng.SetFakeDeltaTime(1.0 / kFps);
    // The process's first engine frame makes the physics world (about 3 ms, Bullet's code
    // paged in); it comes before the video, as in a game, and is printed on its own.
    const auto cold = std::chrono::steady_clock::now();
    eng.RunFrames(1);
    g_coldFrameMs = std::max(g_coldFrameMs,
                             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cold).count());
    auto go = engine::GameObject::Create("video");
    auto player = go->AddComponent<engine::render::VideoPlayer>();
    player->SetTargetTexture(std::make_shared<engine::render::RenderTexture>(kWidth, kHeight, 24));
    player->SetUrl(g_clip);
    player->Play();
    double longest = 0;
    int longestAt = 0;
    const auto period = std::chrono::microseconds(1000000 / kFps);
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < kFps * 4; ++i) {
      const auto start = std::chrono::steady_clock::now();
      eng.RunFrames(1);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (ms > longest) {
        longest = ms;
        longestAt = i;
      }
      next += period;
      std::this_thread::sleep_until(next);
    }
    if (player->frame() < kFps * 3) state.SkipWithError("the video did not keep up");
    if (longest > g_longestFrameMs) {
      g_longestFrameMs = longest;
      g_longestFrameAt = longestAt;
    }
    state.counters["longest_ms"] = longest;
    state.counters["longest_at"] = longestAt;  // which engine frame of the run
    engine::Engine::Reset();
  }
}

BENCHMARK(BM_PlayerDecode720p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FfmpegNullCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LongestGameFrameWhilePlaying)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  engine::Log::SetEchoToStderr(false);
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/gh_bench_video_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  g_dir = pattern;
  int rc = 0;
  try {
    g_clip = (g_dir / "clip720.mp4").string();
    Run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
        std::to_string(kHeight) + ":rate=" + std::to_string(kFps) + " -t " + std::to_string(kSeconds) +
        " -c:v libx264 -pix_fmt yuv420p -preset veryfast " + g_clip);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "BM_PlayerDecode720p/iterations:3/real_time", "BM_FfmpegNullCommand/iterations:3/real_time", 1.2);
    if (g_longestFrameMs > 0)
      std::printf("longest game-thread frame while a video plays: %.3f ms (frame %d of its run; target < 2 ms) %s\n",
                  g_longestFrameMs, g_longestFrameAt, g_longestFrameMs < 2 ? "ok" : "OVER");
  if (g_coldFrameMs > 0) std::printf("the engine frame before the video (the process's first): %.3f ms\n", g_coldFrameMs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_video: %s\n", e.what());
    rc = 1;
  }
  std::filesystem::remove_all(g_dir);
  benchmark::Shutdown();
  return rc;
}
