// Downloads to files through the engine's HTTP request against command-line peers, all
// from one nginx on loopback: 2000 files of 4 KiB to 400 KiB (about 200 MB together),
// 100 in flight, every file's MD5 checked.
//   Download_Host:      2000 frame tasks on a component, each a download whose MD5
//                       (computed while it streams) is compared with the list; the
//                       longest game-thread frame during the transfer is reported,
//                       in wall time and on the game thread's CPU clock (the gap is
//                       time the thread waited for a core).
//   Download_CurlPeer:  curl --parallel --parallel-max 100 into files, then md5sum -c.
//   Download_CurlSyncedPeer: the same followed by a flush of the written files to disk
//                       (the host flushes every download before renaming it into place).
//   Download_Aria2Peer: aria2c -j 100 of the same list, with each file's MD5 to check.
// The closing lines give the host's time over the faster peer's (same run).
#include <benchmark/benchmark.h>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <time.h>

#include "../tests/support/HttpTestServer.h"
#include "../tests/support/FileBytes.h"
#include "../tests/support/Nginx.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/Engine.h"
#include "engine/http/WebRequest.h"
#include "engine/scene/GameObject.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using testsupport::Md5Hex;

constexpr int kFiles = 2000;
constexpr int kInFlight = 100;

struct Fixture {
  fs::path root;
  std::vector<std::string> names, md5s;
  uint64_t bytes = 0;
  std::unique_ptr<testsupport::Nginx> nginx;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "gh-bench-http-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    const std::string pool = testsupport::PatternBytes(400 * 1024 + 4096);
    std::ofstream md5list(root / "md5.txt"), curlConfig(root / "curl.cfg"), ariaList(root / "aria.txt");
    for (int i = 0; i < kFiles; ++i) {
      // Sizes spread from 4 KiB to 400 KiB, most of them small (cubic spread).
      const double r = static_cast<double>((i * 7919) % kFiles) / (kFiles - 1);
      const size_t size = 4096 + static_cast<size_t>(405504 * r * r * r);
      std::ostringstream nameText;
      nameText << 'c' << i % 20 << "/f" << i << ".bin";
      const std::string name = nameText.str();
      std::string body = pool.substr(static_cast<size_t>(i) % 4096, size);
      body[0] = static_cast<char>(i);
      fs::create_directories((root / "www" / name).parent_path());
      std::ofstream(root / "www" / name, std::ios::binary) << body;
      names.push_back(name);
      md5s.push_back(Md5Hex(body));
      bytes += size;
    }
    nginx = std::make_unique<testsupport::Nginx>(root / "www");
    for (int i = 0; i < kFiles; ++i) {
      const std::string out = (root / "out" / names[i]).string();
      md5list << md5s[i] << "  " << out << "\n";
      curlConfig << "url = \"" << nginx->Url("/" + names[i]) << "\"\noutput = \"" << out << "\"\n";
      ariaList << nginx->Url("/" + names[i]) << "\n  out=" << names[i] << "\n  checksum=md5=" << md5s[i] << "\n";
    }
  }
  ~Fixture() {
    nginx.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path Out() const { return root / "out"; }
  void ClearOut() const {
    std::error_code ec;
    fs::remove_all(Out(), ec);
    fs::create_directories(Out());
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

std::map<std::string, double> bestSeconds;
double longestFrameMs = 0, longestFrameCpuMs = 0;

double ThreadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void Note(const std::string& name, double seconds) {
  auto it = bestSeconds.find(name);
  if (it == bestSeconds.end() || seconds < it->second) bestSeconds[name] = seconds;
}

// Downloads each file in its own frame task and compares its MD5 with the list.
class Downloader : public engine::Component {
 public:
  int verified = 0, failed = 0;
  engine::FrameTask Fetch(std::string url, fs::path target, std::string md5) {
    auto req = engine::WebRequest::Download(std::move(url), std::move(target));
    req->Send();
    co_await *req;
    (req->result() == engine::WebResult::Success && req->md5() == md5 ? verified : failed) += 1;
  }
};

void Download_Host(benchmark::State& state) {
  Fixture& f = TheFixture();
  engine::Settings::Set({{"http.maxTransfers", kInFlight}});
  for (auto _ : state) {
    f.ClearOut();
    engine::Engine::Reset();
    auto go = engine::GameObject::Create("downloads");
    auto downloader = go->AddComponent<Downloader>();
    const auto start = Clock::now();
    for (int i = 0; i < kFiles; ++i)
      downloader->StartTask(downloader->Fetch(f.nginx->Url("/" + f.names[i]), f.Out() / f.names[i], f.md5s[i]));
    std::vector<double> frames;
    double longestCpu = 0;  // the game thread's own time in a frame: a longer wall time waited for a core
    while (downloader->verified + downloader->failed < kFiles) {
      const auto frameStart = Clock::now();
      const double cpuStart = ThreadCpuMs();
      engine::Engine::Instance().RunFrames(1);
      frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count());
      longestCpu = std::max(longestCpu, ThreadCpuMs() - cpuStart);
      std::this_thread::sleep_for(std::chrono::microseconds(500));  // the rest of a paced frame
    }
    const double first = frames.front();  // the frame that starts all 2000 requests
    std::sort(frames.begin(), frames.end());
    const double longest = frames.back();
    state.counters["first_frame_ms"] = first;
    state.counters["p99_frame_ms"] = frames[frames.size() * 99 / 100];
    state.counters["frames"] = static_cast<double>(frames.size());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (downloader->failed) state.SkipWithError("a download failed or its MD5 did not match");
    Note("host", seconds);
    longestFrameMs = std::max(longestFrameMs, longest);
    state.counters["longest_frame_ms"] = longest;
    state.counters["longest_frame_cpu_ms"] = longestCpu;
    longestFrameCpuMs = std::max(longestFrameCpuMs, longestCpu);
    engine::Engine::Reset();
  }
  state.SetBytesProcessed(static_cast<int64_t>(f.bytes) * state.iterations());
}

void RunPeer(benchmark::State& state, const std::string& name, const std::string& command) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    f.ClearOut();
    const auto start = Clock::now();
    const int rc = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (rc != 0) state.SkipWithError((name + " failed").c_str());
    Note(name, seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(f.bytes) * state.iterations());
}

void Download_CurlPeer(benchmark::State& state) {
  const fs::path r = TheFixture().root;
  RunPeer(state, "curl",
          "curl --silent --fail --parallel --parallel-max " + std::to_string(kInFlight) + " --create-dirs --config " +
              (r / "curl.cfg").string() + " && md5sum --quiet -c " + (r / "md5.txt").string());
}

// curl as above with its files flushed to disk at the end, as the host flushes each
// download before renaming it into place.
void Download_CurlSyncedPeer(benchmark::State& state) {
  const fs::path r = TheFixture().root;
  RunPeer(state, "curl+sync",
          "curl --silent --fail --parallel --parallel-max " + std::to_string(kInFlight) + " --create-dirs --config " +
              (r / "curl.cfg").string() + " && md5sum --quiet -c " + (r / "md5.txt").string() + " && sync -f " +
              (r / "out").string());
}

void Download_Aria2Peer(benchmark::State& state) {
  const fs::path r = TheFixture().root;
  RunPeer(state, "aria2",
          "aria2c --quiet -j " + std::to_string(kInFlight) + " -i " + (r / "aria.txt").string() + " -d " +
              (r / "out").string() + " --file-allocation=none --allow-overwrite=true --auto-file-renaming=false");
}

BENCHMARK(Download_Host)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(Download_CurlPeer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(Download_CurlSyncedPeer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(Download_Aria2Peer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  engine::Log::SetEchoToStderr(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (bestSeconds.count("host") && bestSeconds.count("curl") && bestSeconds.count("aria2")) {
    const double peer = std::min(bestSeconds["curl"], bestSeconds["aria2"]);
    std::printf("%d files, %.1f MB: host %.3f s, curl+md5sum %.3f s, aria2c %.3f s (best of each)\n", kFiles,
                static_cast<double>(TheFixture().bytes) / 1e6, bestSeconds["host"], bestSeconds["curl"],
                bestSeconds["aria2"]);
    std::printf("host / faster peer: %.2f; longest game-thread frame during the transfer: %.2f ms "
                "(longest on the game thread's own clock: %.2f ms)\n",
                bestSeconds["host"] / peer, longestFrameMs, longestFrameCpuMs);
    if (bestSeconds.count("curl+sync"))
      std::printf("with the files flushed to disk: host / (curl + md5sum + sync) %.2f (%.3f s)\n",
                  bestSeconds["host"] / bestSeconds["curl+sync"], bestSeconds["curl+sync"]);
  }
  return 0;
}
