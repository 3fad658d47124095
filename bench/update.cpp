// A content update end to end against command-line peers, all from one nginx on loopback.
// Two versions of a content source with 2000 loose files (4 KiB to about 400 KiB, about
// 200 MB together; every file differs between the versions) are packed; the newer one is
// the package server's tree, the older one the installed application.
//   host:  `gamehost run --platform android --yes` on the older application with an empty
//          data directory, timed from the confirmation box (answered by --yes) to the
//          finishing step (its status line), both read off the terminal view's lines as
//          they arrive. Also: the peak resident memory over the value at the confirmation
//          (sampled every 2 ms from /proc), and the longest game-thread frame in that
//          stretch (from --frame-times).
//   curl:  curl --parallel --parallel-max 100 of the changed files, then md5sum -c.
//   aria2: aria2c -j 100 of the same files, each with its MD5 to check (without control
//          files: --auto-save-interval=0, several times faster on many small files).
//   curl+sync: curl and md5sum as above, then the files flushed to disk (the host flushes
//          every download before it renames it into place).
// Each side runs --runs times (default 3); the best time of each is compared.
//   bench_update [--files N] [--mb M] [--runs R]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "UpdateFixture.h"

namespace fs = std::filesystem;
using benchupdate::Clock;
using benchupdate::kInFlight;
using benchupdate::Seconds;

namespace {

// The lines that open and close the measured stretch: the confirmation box's text and the
// finishing step's status line (the translated texts, or the keys when a table is missing).
constexpr const char* kConfirmation[] = {"发现新内容", "hotupdate_code_008", "hot update: confirmation box"};
constexpr const char* kFinishing[] = {"正在加载资源", "hotupdate_code_007", "boot game: game manager"};
// Without a confirmation line (a flow that answers --yes without showing the box), the
// stretch starts at the file-list status line instead, and the figures say so.
constexpr const char* kFetchingList[] = {"正在获取更新列表", "hotupdate_code_004", "hotupdate_code_004"};

struct Options {
  int files = 2000;
  double megabytes = 200;
  int runs = 3;
};

// The update's fixture and the one folder the peers download into.
class Fixture : public benchupdate::UpdateFixture {
 public:
  explicit Fixture(const Options& o) : UpdateFixture({.files = o.files, .megabytes = o.megabytes, .nginxServerExtra = {}}, "update") {}
  fs::path Out() const { return root() / "out"; }
  void ClearOut() const {
    std::error_code ec;
    fs::remove_all(Out(), ec);
    fs::create_directories(Out());
  }
};

long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// The screen's text, its key (no translation table), or the flow's own log line (the
// bench content has no update screen to show the text).
bool HasAny(const std::string& line, const char* const (&texts)[3]) {
  for (const char* text : texts)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

struct HostRun {
  std::optional<double> seconds;  // none: the stretch was not seen
  double peakOverBaselineMiB = 0, longestFrameMs = 0;
  int exitCode = -1;
  std::string tail;  // the last lines, for a run that did not update
  bool complete = false;
  bool fromListFetch = false;  // no confirmation line: timed from the file-list fetch
};

HostRun RunHost(const Fixture& f, int index) {
  const fs::path data = f.root() / ("data" + std::to_string(index)), frames = f.root() / "frames.txt";
  std::error_code ec;
  fs::remove_all(data, ec);
  std::vector<std::string> args = f.HostCommand(data);
  args.insert(args.end(), {"--frame-times", frames.string()});
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("no pipe");
  std::fflush(nullptr);  // nothing buffered is written twice by the child
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(127);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);

  struct Sample {
    Clock::time_point at;
    long kib;
  };
  std::vector<Sample> samples;
  std::mutex samplesMutex;
  std::atomic<bool> running{true};
  std::thread sampler([&] {
    while (running) {
      const long kib = ResidentKiB(pid);
      if (kib > 0) {
        std::lock_guard lock(samplesMutex);
        samples.push_back({Clock::now(), kib});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  std::optional<Clock::time_point> confirmed, finished, fetching;
  std::vector<std::string> lines;
  std::string pending;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    const auto now = Clock::now();
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::string line = pending.substr(0, end);
      if (!fetching && HasAny(line, kFetchingList)) fetching = now;
      if (!confirmed && HasAny(line, kConfirmation)) confirmed = now;
      if ((confirmed || fetching) && !finished && HasAny(line, kFinishing)) finished = now;
      lines.push_back(std::move(line));
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  running = false;
  sampler.join();

  HostRun r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i) r.tail += "    " + lines[i] + "\n";
  if (!confirmed && fetching) {
    confirmed = fetching;
    r.fromListFetch = true;
  }
  if (!confirmed || !finished) return r;
  r.seconds = Seconds(*finished - *confirmed);
  long baseline = 0, peak = 0;
  for (auto& s : samples) {
    if (s.at <= *confirmed) baseline = s.kib;
    else if (s.at <= *finished) peak = std::max(peak, s.kib);
  }
  r.peakOverBaselineMiB = static_cast<double>(std::max(0L, peak - baseline)) / 1024;
  std::ifstream in(frames);
  const auto from = std::chrono::duration_cast<std::chrono::nanoseconds>(confirmed->time_since_epoch()).count(),
             to = std::chrono::duration_cast<std::chrono::nanoseconds>(finished->time_since_epoch()).count();
  for (long long start, workUs; in >> start >> workUs;)
    if (start >= from && start <= to) r.longestFrameMs = std::max(r.longestFrameMs, static_cast<double>(workUs) / 1000);
  // The update is complete when the data directory holds the server's content.
  r.complete = f.ContentMismatch(data, f.root() / "host-md5.txt").empty();
  fs::remove_all(data, ec);
  return r;
}

std::optional<double> RunPeer(const Fixture& f, const std::string& command) {
  f.ClearOut();
  const auto start = Clock::now();
  const int rc = std::system(command.c_str());
  const double seconds = Seconds(Clock::now() - start);
  if (rc != 0) return std::nullopt;
  return seconds;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--files") o.files = std::max(1, std::atoi(argv[i + 1]));
    else if (name == "--mb") o.megabytes = std::max(0.01, std::atof(argv[i + 1]));
    else if (name == "--runs") o.runs = std::max(1, std::atoi(argv[i + 1]));
    else throw std::runtime_error("unknown option " + name + " (--files N --mb M --runs R)");
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) try {
  const Options options = ParseOptions(argc, argv);
  std::printf("preparing %d files, about %.0f MB, in two versions...\n", options.files, options.megabytes);
  std::fflush(stdout);
  Fixture f(options);
  const fs::path r = f.root();
  const std::string curl = f.CurlCommand(f.Out());
  const std::map<std::string, std::string> peers = {
      {"curl+md5sum", curl},
      {"curl+md5sum+sync", curl + " && sync -f " + f.Out().string()},
      {"aria2c", "aria2c --quiet -j " + std::to_string(kInFlight) + " -i " + (r / "aria.txt").string() + " -d " +
                     f.Out().string() + " --file-allocation=none --allow-overwrite=true --auto-file-renaming=false --auto-save-interval=0"},
  };
  std::printf("the update downloads %d files, %.1f MB\n", f.changedFiles(), static_cast<double>(f.changedBytes()) / 1e6);

  std::map<std::string, double> best;
  auto note = [&](const std::string& name, double seconds) {
    auto it = best.find(name);
    if (it == best.end() || seconds < it->second) best[name] = seconds;
  };
  double peakMiB = 0, longestMs = 0;
  for (int run = 0; run < options.runs; ++run) {
    HostRun h = RunHost(f, run);
    if (!h.seconds) {
      std::printf("host: not measured: no confirmation and finishing step seen (exit code %d); last lines:\n%s",
                  h.exitCode, h.tail.c_str());
      break;
    }
    std::printf("host run %d: %.3f s, peak memory over baseline %.1f MiB, longest frame %.2f ms%s%s\n", run + 1,
                *h.seconds, h.peakOverBaselineMiB, h.longestFrameMs, h.complete ? "" : " (data directory NOT complete)",
                h.fromListFetch ? " (no confirmation box seen: timed from the file-list fetch)" : "");
    peakMiB = std::max(peakMiB, h.peakOverBaselineMiB);
    longestMs = std::max(longestMs, h.longestFrameMs);
    if (h.complete) note("host", *h.seconds);
    std::fflush(stdout);
  }
  for (int run = 0; run < options.runs; ++run)
    for (auto& [name, command] : peers) {
      auto seconds = RunPeer(f, command);
      if (seconds) {
        note(name, *seconds);
        std::printf("%s run %d: %.3f s\n", name.c_str(), run + 1, *seconds);
      } else {
        std::printf("%s run %d: failed\n", name.c_str(), run + 1);
      }
      std::fflush(stdout);
    }

  std::printf("\nbest of %d: ", options.runs);
  for (auto& [name, seconds] : best) std::printf("%s %.3f s (%.0f MB/s)  ", name.c_str(), seconds,
                                                 static_cast<double>(f.changedBytes()) / 1e6 / seconds);
  std::printf("\n");
  if (best.count("host") && best.count("curl+md5sum") && best.count("aria2c")) {
    const double peer = std::min(best["curl+md5sum"], best["aria2c"]);
    std::printf("host / faster peer: %.2f; host / (curl + md5sum + sync): %.2f\n", best["host"] / peer,
                best["host"] / best["curl+md5sum+sync"]);
    std::printf("peak memory over the baseline during the update: %.1f MiB; longest game-thread frame: %.2f ms\n",
                peakMiB, longestMs);
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_update: %s\n", e.what());
  return 1;
}
