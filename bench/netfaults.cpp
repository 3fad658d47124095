// What hostile servers and careless scripts cost the host, as counters (one iteration each):
//   RefusedConnects: descriptors and resident memory added by 1000 refused connects
//   under fresh names that the scripts never disconnect.
//   EmptyFrameFlood: a server writing empty frames as fast as it can while the game
//   thread runs 60 frames a second: the peak resident memory, the longest frame spent
//   in the game-thread queue, and how long the run took until the close arrived.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "core/GameThreadQueue.h"
#include "engine/base/Log.h"
#include "net/Network.h"

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

size_t OpenDescriptors() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

double ResidentMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Events {
  size_t errors = 0, closes = 0, messages = 0;
};

void StartFacade(Events& events) {
  const Network::ScriptLookup lookup = [&events] {
    Network::ScriptFunctions f;
    f.event = [&events](const Network::EventCall& c) {
      events.errors += c.kind == "error";
      events.closes += c.kind == "close";
    };
    f.message = [&events](std::span<const uint8_t>) { ++events.messages; };
    return f;
  };
  GameHost::GameThreadQueue::Init();
  Network::Init(lookup);
}

void StopFacade() {
  Network::Shutdown();  // the next start gets a fresh hub
  GameHost::GameThreadQueue::Shutdown();
}

void RefusedConnects(benchmark::State& state) {
  engine::Log::SetEchoToStderr(false);
  for (auto _ : state) {
    Events events;
    StartFacade(events);
    asio::io_context io;
    tcp::socket holder(io);  // bound, never listening: connects to it are refused
    holder.open(tcp::v4());
    holder.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    const uint16_t port = holder.local_endpoint().port();
    Network::Connect("127.0.0.1", port, "warm-up");
    while (events.errors < 1) GameHost::GameThreadQueue::Update();
    const size_t fds = OpenDescriptors();
    const double rss = ResidentMiB();
    constexpr int kNames = 1000;
    for (int i = 0; i < kNames; ++i) Network::Connect("127.0.0.1", port, "name" + std::to_string(i));
    while (events.errors < kNames + 1) {
      GameHost::GameThreadQueue::Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.counters["added_fds"] = static_cast<double>(OpenDescriptors() - fds);
    state.counters["added_rss_MiB"] = ResidentMiB() - rss;
    StopFacade();
  }
  engine::Log::SetEchoToStderr(true);
}
BENCHMARK(RefusedConnects)->Iterations(1)->Unit(benchmark::kMillisecond);

void EmptyFrameFlood(benchmark::State& state) {
  engine::Log::SetEchoToStderr(false);
  for (auto _ : state) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    std::atomic<bool> stop{false};
    std::thread server([&] {
      tcp::socket s = acceptor.accept();
      std::vector<uint8_t> chunk;
      for (int i = 0; i < 6553; ++i) chunk.insert(chunk.end(), {0x4D, 0x5A, 0, 0, 0, 0, 0, 0, 0, 0});
      std::error_code ec;
      while (!stop && !ec) asio::write(s, asio::buffer(chunk), ec);
    });
    Events events;
    StartFacade(events);
    Network::Connect("127.0.0.1", acceptor.local_endpoint().port(), "flood");
    const auto start = Clock::now();
    Clock::duration longest{};
    double peak = 0;
    // 60 frames a second, for at most 20 s or until the close arrives.
    for (auto next = start; events.closes == 0 && Clock::now() - start < std::chrono::seconds(20);) {
      const auto frame = Clock::now();
      GameHost::GameThreadQueue::Update();
      longest = std::max(longest, Clock::now() - frame);
      peak = std::max(peak, ResidentMiB());
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
    }
    state.counters["peak_rss_MiB"] = peak;
    state.counters["longest_frame_ms"] = std::chrono::duration<double, std::milli>(longest).count();
    state.counters["run_s"] = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["messages"] = static_cast<double>(events.messages);
    state.counters["closed"] = static_cast<double>(events.closes);
    stop = true;
    StopFacade();
    server.join();
  }
  engine::Log::SetEchoToStderr(true);
}
BENCHMARK(EmptyFrameFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
