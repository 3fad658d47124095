// Many clients updating at once from one nginx on loopback.
//   host:  --clients `gamehost run --platform android --yes` processes started together, each
//          on the older application with a data directory of its own; every one must end
//          with the server's content (version.txt and each file's digest).
//   curl:  as many `curl --parallel --parallel-max 100` runs of the same files, each into a
//          folder of its own, then md5sum -c there.
// For each side: the wall time from the first start to the last exit, the requests per
// second and bytes nginx served in that time (from its access log), and each client's peak
// resident memory (wait4's ru_maxrss; for curl the largest of the shell, curl and md5sum).
// The ratio of the wall times is the figure to compare. A client still running at
// --timeout is killed and counted as failed; any failed client makes the exit code 1.
//   bench_fleet [--clients N] [--files N] [--mb M] [--timeout S]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "UpdateFixture.h"

namespace fs = std::filesystem;
using benchupdate::Clock;
using benchupdate::Seconds;

namespace {

struct Options {
  int clients = 100;
  int files = 100;
  double megabytes = 2;
  int timeoutSeconds = 120;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    if (i + 1 >= argc) throw std::runtime_error("option " + name + " needs a value");
    const char* value = argv[i + 1];
    if (name == "--clients") o.clients = std::clamp(std::atoi(value), 1, 1000);
    else if (name == "--files") o.files = std::max(1, std::atoi(value));
    else if (name == "--mb") o.megabytes = std::max(0.01, std::atof(value));
    else if (name == "--timeout") o.timeoutSeconds = std::max(1, std::atoi(value));
    else throw std::runtime_error("unknown option " + name + " (--clients N --files N --mb M --timeout S)");
  }
  return o;
}

struct ChildResult {
  int exitCode = -1;  // -1: killed by a signal (or at the timeout)
  double seconds = 0;
  long maxRssKiB = 0;
};

struct FleetResult {
  std::vector<ChildResult> children;
  double wallSeconds = 0;
  bool timedOut = false;
};

// Starts every command at once (stdout and stderr into its log file) and reaps them with
// wait4, which gives each one's peak memory; what still runs at the deadline is killed.
FleetResult RunAll(const std::vector<std::vector<std::string>>& commands, const std::vector<fs::path>& logs,
                   int timeoutSeconds) {
  FleetResult result;
  result.children.resize(commands.size());
  std::map<pid_t, size_t> running;
  std::fflush(nullptr);  // nothing buffered is written twice by a child
  const auto start = Clock::now();
  for (size_t i = 0; i < commands.size(); ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!std::freopen(logs[i].c_str(), "w", stdout)) ::_exit(127);
      ::dup2(STDOUT_FILENO, STDERR_FILENO);
      std::vector<char*> argv;
      for (auto& a : commands[i]) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (pid < 0) {
      for (auto& [p, index] : running) ::kill(p, SIGKILL);
      for (auto& [p, index] : running) ::waitpid(p, nullptr, 0);
      throw std::runtime_error("fork failed");
    }
    running[pid] = i;
  }
  const auto deadline = start + std::chrono::seconds(timeoutSeconds);
  // Each child by its id: nginx is a child of this process too, and stays unreaped.
  while (!running.empty()) {
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      rusage usage{};
      if (::wait4(it->first, &status, WNOHANG, &usage) != it->first) {
        ++it;
        continue;
      }
      ChildResult& c = result.children[it->second];
      c.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      c.seconds = Seconds(Clock::now() - start);
      c.maxRssKiB = usage.ru_maxrss;
      it = running.erase(it);
    }
    if (Clock::now() >= deadline && !result.timedOut) {
      result.timedOut = true;
      for (auto& [pid, index] : running) ::kill(pid, SIGKILL);
    }
    if (!running.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.wallSeconds = Seconds(Clock::now() - start);
  return result;
}

// What nginx logged after `offset` bytes of its access log (the combined format).
struct Served {
  long requests = 0, notOk = 0;
  uint64_t bodyBytes = 0;
};

Served ReadAccessLog(const fs::path& log, std::streamoff offset) {
  Served s;
  std::ifstream in(log);
  in.seekg(offset);
  for (std::string line; std::getline(in, line);) {
    // ... "GET /path HTTP/1.1" 200 1234 "-" "agent"
    const size_t open = line.find('"'), close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) continue;
    int status = 0;
    unsigned long long bytes = 0;
    if (std::sscanf(line.c_str() + close + 1, " %d %llu", &status, &bytes) != 2) continue;
    ++s.requests;
    if (status != 200) ++s.notOk;
    s.bodyBytes += bytes;
  }
  return s;
}

std::streamoff FileSize(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : static_cast<std::streamoff>(size);
}

std::string Tail(const fs::path& file, size_t bytes) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return text.size() > bytes ? "..." + text.substr(text.size() - bytes) : text;
}

struct Side {
  std::string name;
  FleetResult run;
  Served served;
  std::vector<std::string> failures;  // one line per failed client
};

void PrintTable(const std::vector<Side>& sides) {
  std::printf("\n%-6s %8s %9s %9s %10s %10s %9s %9s  %s\n", "side", "ok", "wall s", "requests", "requests/s", "MB served",
              "MB/s", "slowest s", "peak memory per client MiB (min / median / max)");
  for (const Side& s : sides) {
    std::vector<long> rss;
    double slowest = 0;
    for (const ChildResult& c : s.run.children) {
      rss.push_back(c.maxRssKiB);
      slowest = std::max(slowest, c.seconds);
    }
    std::sort(rss.begin(), rss.end());
    const double mb = static_cast<double>(s.served.bodyBytes) / 1e6, wall = s.run.wallSeconds;
    const std::string ok = std::to_string(s.run.children.size() - s.failures.size()) + "/" +
                           std::to_string(s.run.children.size());
    std::printf("%-6s %8s %9.3f %9ld %10.0f %10.1f %9.1f %9.3f  %.1f / %.1f / %.1f\n", s.name.c_str(), ok.c_str(), wall,
                s.served.requests, s.served.requests / wall, mb, mb / wall, slowest, rss.front() / 1024.0,
                rss[rss.size() / 2] / 1024.0, rss.back() / 1024.0);
    if (s.served.notOk) std::printf("       (%ld responses other than 200)\n", s.served.notOk);
  }
}

}  // namespace

int main(int argc, char** argv) try {
  const Options o = ParseOptions(argc, argv);
  // nginx takes every client's downloads at once: a socket and, while it sends, a file
  // descriptor each, within the process's own limit (raised to the hard one).
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  const long wanted = static_cast<long>(o.clients) * std::min(benchupdate::kInFlight, o.files + 2) + 64;
  const long connections = std::min<long>(wanted, static_cast<long>(files.rlim_cur / 2) - 64);
  if (connections < wanted)
    std::printf("note: nginx takes %ld connections at once (descriptor limit %llu), the clients open up to %ld\n",
                connections, static_cast<unsigned long long>(files.rlim_cur), wanted);

  std::printf("preparing %d files, about %g MB, in two versions; %d clients...\n", o.files, o.megabytes, o.clients);
  benchupdate::ContentOptions content{o.files, o.megabytes, "", static_cast<int>(connections)};
  // nginx's access log, in a folder of its own: its name is needed before the fixture's.
  std::string pattern = (fs::temp_directory_path() / "gh-bench-fleet-log-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
  const fs::path logDir = pattern, accessLog = logDir / "access.log";
  content.nginxServerExtra = "access_log " + accessLog.string() + ";";
  struct RemoveLogDir {
    fs::path dir;
    ~RemoveLogDir() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } removeLogDir{logDir};

  benchupdate::UpdateFixture f(content, "fleet");
  std::printf("each client downloads %d files, %.1f MB\n", f.changedFiles(), static_cast<double>(f.changedBytes()) / 1e6);
  std::fflush(stdout);

  const fs::path work = f.root() / "fleet";
  auto clientDir = [&](const char* side, int i) { return work / (std::string(side) + std::to_string(i)); };
  std::vector<Side> sides;
  // Each side: its command per client, and whether its data directory is checked here
  // (curl's own md5sum -c checks its folder, and its exit code says so).
  struct Plan {
    const char* name;
    std::vector<std::string> (*command)(const benchupdate::UpdateFixture&, const fs::path&);
    bool checkData;
  };
  const Plan plans[] = {
      {"host", [](const benchupdate::UpdateFixture& f, const fs::path& dir) { return f.HostCommand(dir / "data"); },
       true},
      {"curl",
       [](const benchupdate::UpdateFixture& f, const fs::path& dir) {
         return std::vector<std::string>{"/bin/sh", "-c", f.CurlCommand(dir / "out")};
       },
       false},
  };
  size_t errorLogSeen = f.NginxErrorLog().size();
  for (const Plan& plan : plans) {
    std::vector<std::vector<std::string>> commands;
    std::vector<fs::path> logs;
    for (int i = 0; i < o.clients; ++i) {
      const fs::path dir = clientDir(plan.name, i);
      fs::create_directories(dir);
      commands.push_back(plan.command(f, dir));
      logs.push_back(dir / "log.txt");
    }
    const std::streamoff offset = FileSize(accessLog);
    Side side{plan.name, RunAll(commands, logs, o.timeoutSeconds), {}, {}};
    side.served = ReadAccessLog(accessLog, offset);
    for (int i = 0; i < o.clients; ++i) {
      const fs::path dir = clientDir(plan.name, i);
      const ChildResult& c = side.run.children[static_cast<size_t>(i)];
      std::string why;
      if (c.exitCode != 0) why = "exit code " + std::to_string(c.exitCode) + "\n" + Tail(dir / "log.txt", 600);
      else if (plan.checkData) why = f.ContentMismatch(dir / "data", dir / "check.txt");
      if (!why.empty()) side.failures.push_back(std::string(plan.name) + " client " + std::to_string(i) + ": " + why);
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
    std::printf("%s: %d clients done in %.3f s%s\n", plan.name, o.clients, side.run.wallSeconds,
                side.run.timedOut ? " (timeout: the rest killed)" : "");
    // Connections nginx could not take, and the like, are its warnings.
    const std::string errors = f.NginxErrorLog();
    if (errors.size() > errorLogSeen) {
      std::printf("nginx's error log:\n%s", errors.substr(errorLogSeen, 2000).c_str());
      errorLogSeen = errors.size();
    }
    std::fflush(stdout);
    sides.push_back(std::move(side));
  }

  PrintTable(sides);
  std::printf("\nwall time host / curl: %.2f\n", sides[0].run.wallSeconds / sides[1].run.wallSeconds);
  size_t failed = 0;
  for (const Side& s : sides)
    for (const std::string& line : s.failures) {
      if (failed++ < 10) std::fprintf(stderr, "FAILED %s\n", line.c_str());
    }
  if (failed) {
    std::fprintf(stderr, "bench_fleet: %zu clients did not end with the server's content\n", failed);
    return 1;
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_fleet: %s\n", e.what());
  return 1;
}
