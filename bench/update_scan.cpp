// The update's digest scan of current files against `md5sum` of the same files:
//   a scan of 2000 current files (512 KiB each, 1000 MiB in all) after a first scan, so
//   every digest comes from the digest cache, vs `md5sum` of those files (xargs);
//   the same scan without the cache (every file hashed on the worker pool) for reference.
// The files' modification times are set 10 s into the past after writing, as files
// verified by an earlier update would be (a file stamped within the last moments is not
// trusted from the cache). The page cache is warmed for both sides; the ratios of mean
// real times are printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "hotupdate/DigestScan.h"
#include "engine/base/Digest.h"

namespace fs = std::filesystem;
using namespace GameHost::hotupdate;

namespace {

constexpr int kFiles = 2000;
constexpr size_t kFileSize = size_t{512} << 10;

fs::path g_dir;
std::string g_listText;

void Run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("command failed: " + cmd);
}

ScanJob Job(bool useCache) {
  ScanJob job;
  job.list = ReadServerFileList(g_listText);
  job.settings = {g_dir.string() + "/", "http://127.0.0.1/StreamingAssets/", "1", false};
  job.useCache = useCache;
  return job;
}

void Check(const ScanResult& r) {
  if (!r.comparison.records.empty()) throw std::runtime_error("scan found changed files");
}

void BM_ScanAfterFirstScan(benchmark::State& state) {
  Check(DigestScan(Job(true)).Wait());  // the first scan fills the cache
  for (auto _ : state) {
    ScanResult r = DigestScan(Job(true)).Wait();
    Check(r);
    if (r.fromCache != kFiles) throw std::runtime_error("the cache did not serve every file");
  }
}

void BM_ScanWithoutCache(benchmark::State& state) {
  for (auto _ : state) Check(DigestScan(Job(false)).Wait());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFiles * kFileSize));
}

void BM_Md5sumCommand(benchmark::State& state) {
  const std::string cmd = "cd " + g_dir.string() + " && xargs -a names.txt md5sum > /dev/null";
  for (auto _ : state) Run(cmd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFiles * kFileSize));
}

BENCHMARK(BM_ScanAfterFirstScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ScanWithoutCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Md5sumCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);


void WriteFiles() {
  std::mt19937_64 gen(12345);
  std::vector<uint64_t> chunk(kFileSize / 8);
  std::ofstream names(g_dir / "names.txt");
  const auto past = fs::file_time_type::clock::now() - std::chrono::seconds(10);
  for (int i = 0; i < kFiles; ++i) {
    std::string rel = "bundles/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".abpak";
    fs::create_directories((g_dir / rel).parent_path());
    for (auto& v : chunk) v = gen();
    std::ofstream(g_dir / rel, std::ios::binary)
        .write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(kFileSize));
    fs::last_write_time(g_dir / rel, past);
    names << rel << '\n';
    g_listText += rel + "|" + engine::DigestFile(g_dir / rel, false).md5 + "|" + std::to_string(kFileSize) + "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/gh_bench_scan_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  g_dir = pattern;
  int rc = 0;
  try {
    WriteFiles();
    Run("cd " + g_dir.string() + " && xargs -a names.txt cat > /dev/null");  // warm the page cache
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "BM_ScanAfterFirstScan/iterations:5/real_time", "BM_Md5sumCommand/iterations:3/real_time",
               1.0);
    PrintRatio(reporter, "BM_ScanWithoutCache/iterations:3/real_time", "BM_Md5sumCommand/iterations:3/real_time",
               1.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_update_scan: %s\n", e.what());
    rc = 1;
  }
  fs::remove_all(g_dir);
  benchmark::Shutdown();
  return rc;
}
