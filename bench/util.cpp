// Digest and cipher throughput against the command-line peers on the same data:
//   md5file of a 256 MiB file vs `md5sum` of that file,
//   DESEncrypt of 64 MiB vs `openssl enc -des-cbc` of the same (already padded) bytes,
//   AESEncode (CBC, Base64 text out) of a 64 MiB text vs `openssl enc -aes-128-cbc -a -A`
//   of the same text.
// The data files live in /tmp for the run and are deleted afterwards. Each case runs a
// few times after a warm-up read (page cache); the ratios of mean real times are printed.
#include <benchmark/benchmark.h>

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
#include "engine/base/Log.h"
#include "util/Util.h"

namespace {

constexpr size_t kMd5FileSize = size_t{256} << 20;
constexpr size_t kCipherSize = size_t{64} << 20;
const std::string kDesKey = "b3nchK3y";
const std::string kAesKey = "bench aes key 16";
const std::string kAesIv = "bench aes iv 16!";

std::filesystem::path g_dir;
std::string g_md5File;
std::string g_cipherFile;     // kCipherSize bytes, a multiple of 8
std::vector<uint8_t> g_cipherData;
std::string g_textFile;       // kCipherSize bytes of ASCII text
std::string g_text;

std::string Hex(std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

void WriteRandomFile(const std::string& path, size_t size, std::vector<uint8_t>* keep) {
  std::mt19937_64 gen(12345);
  std::vector<uint64_t> chunk(1 << 17);  // 1 MiB
  std::ofstream out(path, std::ios::binary);
  for (size_t done = 0; done < size; done += chunk.size() * 8) {
    for (auto& v : chunk) v = gen();
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
    if (keep) keep->insert(keep->end(), reinterpret_cast<uint8_t*>(chunk.data()),
                           reinterpret_cast<uint8_t*>(chunk.data()) + chunk.size() * 8);
  }
  if (!out) throw std::runtime_error("could not write " + path);
}

void Run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("command failed: " + cmd);
}

void BM_Md5File(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GameHost::Util::md5file(g_md5File));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMd5FileSize));
}

void BM_Md5sumCommand(benchmark::State& state) {
  std::string cmd = "md5sum " + g_md5File + " > /dev/null";
  for (auto _ : state) Run(cmd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMd5FileSize));
}

void BM_DesEncrypt(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GameHost::Util::DESEncrypt(g_cipherData, kDesKey));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCipherSize));
}

void BM_OpensslDesCommand(benchmark::State& state) {
  std::string cmd = "openssl enc -provider legacy -provider default -des-cbc -nopad -K " + Hex(kDesKey) + " -iv " +
                    Hex(kDesKey) + " -in " + g_cipherFile + " -out " + (g_dir / "des.out").string();
  for (auto _ : state) Run(cmd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCipherSize));
}

void BM_AesEncode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GameHost::Util::AESEncode(g_text, 1, kAesKey, kAesIv));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCipherSize));
}

void BM_OpensslAesCommand(benchmark::State& state) {
  std::string cmd = "openssl enc -aes-128-cbc -a -A -K " + Hex(kAesKey) + " -iv " + Hex(kAesIv) + " -in " +
                    g_textFile + " -out " + (g_dir / "aes.out").string();
  for (auto _ : state) Run(cmd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCipherSize));
}

BENCHMARK(BM_Md5File)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Md5sumCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DesEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpensslDesCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AesEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpensslAesCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);


}  // namespace

int main(int argc, char** argv) {
  engine::Log::SetEchoToStderr(false);
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/gh_bench_util_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  g_dir = pattern;
  int rc = 0;
  try {
    g_md5File = (g_dir / "md5.bin").string();
    g_cipherFile = (g_dir / "cipher.bin").string();
    WriteRandomFile(g_md5File, kMd5FileSize, nullptr);
    WriteRandomFile(g_cipherFile, kCipherSize, &g_cipherData);
    g_textFile = (g_dir / "text.txt").string();
    g_text.resize(kCipherSize);
    for (size_t i = 0; i < g_text.size(); ++i) g_text[i] = static_cast<char>(' ' + g_cipherData[i] % 95);
    std::ofstream(g_textFile, std::ios::binary).write(g_text.data(), static_cast<std::streamsize>(g_text.size()));
    // Warm the page cache for both sides.
    Run("cat " + g_md5File + " " + g_cipherFile + " " + g_textFile + " > /dev/null");
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "BM_Md5File/iterations:3/real_time", "BM_Md5sumCommand/iterations:3/real_time", 1.1);
    PrintRatio(reporter, "BM_DesEncrypt/iterations:3/real_time", "BM_OpensslDesCommand/iterations:3/real_time", 1.5);
    PrintRatio(reporter, "BM_AesEncode/iterations:3/real_time", "BM_OpensslAesCommand/iterations:3/real_time", 1.5);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_util: %s\n", e.what());
    rc = 1;
  }
  std::filesystem::remove_all(g_dir);
  benchmark::Shutdown();
  return rc;
}
