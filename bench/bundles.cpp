// Asset bundles against their floors, in one run:
//  1. 100 bundles of 10 small assets each loaded from Lua through
//     GameHost.ResourceManager:LoadRes until every callback ran, against reading the same
//     entries with libzip in a plain C++ loop; also the longest game-thread frame meanwhile.
//  2. `gamehost pack` of a 2000-file, 200 MB source against `zip -r -X` of the same tree,
//     and a second pack of the unchanged source.
// Prints each time and the ratio host/floor (median of several rounds).
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/AppConst.h"
#include "boot/Main.h"
#include "engine/assets/AssetBundle.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/Engine.h"
#include "engine/platform/Application.h"
#include "engine/scene/GameObject.h"
#include "pack/Packer.h"
#include "script/LuaManager.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBundles = 100;
constexpr int kAssets = 10;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

const char* kScript = R"(
loaded = 0
function Main() GameHost.ResourceManager.Instance:LoadAssetBundleManifest() end
function StartLoads()
  loaded = 0
  local RM = GameHost.ResourceManager.Instance
  for b = 0, 99 do
    for a = 0, 9 do
      RM:LoadRes(string.format("b%03d", b), string.format("asset%d", a), function() loaded = loaded + 1 end)
    end
  end
end
function UnloadAll() GameHost.ResourceManager.Instance:UnloadAllUnuseAssetBundle() end
)";

// The boot registers the host classes and makes the resource manager in steps: each part
// is asked for only once the one before is there.
const char* kManifestLoaded =
    "local rm = GameHost ~= nil and GameHost.ResourceManager ~= nil and GameHost.ResourceManager.Instance "
    "return rm ~= nil and rm ~= false and rm:GetLoadedAssetBundle('StreamingAssets', '') ~= nil";

// Reads every asset entry of every bundle with libzip.
double FloorRead(const fs::path& content) {
  auto start = Clock::now();
  size_t bytes = 0;
  for (int b = 0; b < kBundles; ++b) {
    char name[32];
    std::snprintf(name, sizeof name, "b%03d.abpak", b);
    int error = 0;
    zip_t* z = zip_open((content / name).c_str(), ZIP_RDONLY, &error);
    for (int a = 0; a < kAssets; ++a) {
      std::string entry = "asset" + std::to_string(a);
      zip_stat_t st;
      zip_stat(z, entry.c_str(), 0, &st);
      zip_file_t* f = zip_fopen(z, entry.c_str(), 0);
      std::string data(st.size, '\0');
      zip_fread(f, data.data(), st.size);
      zip_fclose(f);
      bytes += data.size();
    }
    zip_discard(z);
  }
  if (bytes == 0) std::printf("nothing read\n");
  return Seconds(start, Clock::now());
}

void BenchLoadRes(const fs::path& root) {
  fs::path source = root / "src";
  for (int b = 0; b < kBundles; ++b)
    for (int a = 0; a < kAssets; ++a) {
      char dir[32];
      std::snprintf(dir, sizeof dir, "b%03d", b);
      WriteFile(source / "bundles" / dir / ("asset" + std::to_string(a) + ".txt"),
                std::string(200, static_cast<char>('a' + a)));
    }
  WriteFile(source / "Lua/Main.lua", kScript);
  pack::PackOptions o;
  o.source = source;
  o.version = "1.0.0";
  o.app = root / "app";
  pack::Pack(o);

  engine::Log::SetEchoToStderr(false);
  if (const char* threads = std::getenv("GH_LOAD_THREADS")) engine::Settings::SetValue("assetLoadThreads", std::atoi(threads));
  engine::Application::SetDataPath(o.app.string());
  engine::Application::SetStreamingAssetsPath((o.app / "StreamingAssets").string());
  fs::create_directories(root / "data");
  engine::Application::SetPersistentDataPath((root / "data").string());
  GameHost::AppConst::ApplyBuildSettings();
  auto boot = engine::GameObject::Create("Main");
  boot->AddComponent<GameHost::Main>();
  auto& engine = engine::Engine::Instance();
  auto lua = [] { return GameHost::LuaManager::Instance(); };
  // Instance() before the boot made the Lua host would make a bare one without the host
  // classes. The boot's steps take time, not frames (a loaded machine needs more than 2000
  // unpaced frames): frames are stepped, a little apart, for up to a minute.
  const auto bootDeadline = Clock::now() + std::chrono::seconds(60);
  auto stepUntil = [&](const std::function<bool()>& ready) {
    while (!ready() && Clock::now() < bootDeadline) {
      engine.RunFrames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  stepUntil([] { return GameHost::LuaManager::HasInstance(); });
  stepUntil([&] { return lua()->DoString<bool>(kManifestLoaded); });
  engine.RunFrames(3);

  std::vector<double> host, floor;
  double longestFrame = 0;
  int frames = 0, longestAt = 0;
  for (int round = 0; round < 7; ++round) {
    auto start = Clock::now();
    lua()->DoString("StartLoads()");
    while (lua()->DoString<int>("return loaded") < kBundles * kAssets) {
      auto f0 = Clock::now();
      engine.RunFrames(1);
      double took = Seconds(f0, Clock::now());
      if (took > longestFrame) {
        longestFrame = took;
        longestAt = frames;
      }
      ++frames;
    }
    host.push_back(Seconds(start, Clock::now()));
    lua()->DoString("UnloadAll()");
    engine.RunFrames(1);
    floor.push_back(FloorRead(o.app / "StreamingAssets"));
  }
  double h = Median(host), f = Median(floor);
  std::printf("LoadRes 100 bundles x 10 assets: host %.2f ms, libzip loop %.2f ms, ratio %.2f\n", h * 1e3, f * 1e3,
              h / f);
  std::printf("  frames stepped %d, longest game-thread frame %.3f ms (frame %d)\n", frames, longestFrame * 1e3,
              longestAt);
  engine.DestroyAll();
}

void BenchPack(const fs::path& root) {
  fs::path source = root / "bigsrc";
  std::mt19937 rng(7);
  std::string block(100 * 1024, '\0');
  for (int b = 0; b < 200; ++b)
    for (int a = 0; a < 10; ++a) {
      // Half random, half repeated text: compresses like typical content, not like noise.
      for (size_t i = 0; i < block.size() / 2; ++i) block[i] = static_cast<char>(rng());
      for (size_t i = block.size() / 2; i < block.size(); ++i) block[i] = static_cast<char>('a' + (i % 26));
      char dir[32];
      std::snprintf(dir, sizeof dir, "b%03d", b);
      WriteFile(source / "bundles" / dir / ("asset" + std::to_string(a) + ".bytes"), block);
    }
  std::vector<double> packTimes, zipTimes, repackTimes;
  for (int round = 0; round < 3; ++round) {
    fs::remove_all(root / "bigapp");
    fs::remove(root / "big.zip");
    pack::PackOptions o;
    o.source = source;
    o.version = "1.0.0";
    o.app = root / "bigapp";
    auto t0 = Clock::now();
    pack::Pack(o);
    auto t1 = Clock::now();
    pack::Pack(o);
    auto t2 = Clock::now();
    std::string cmd = "cd '" + root.string() + "' && zip -q -r -X big.zip bigsrc";
    auto z0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::printf("zip failed\n");
    auto z1 = Clock::now();
    packTimes.push_back(Seconds(t0, t1));
    repackTimes.push_back(Seconds(t1, t2));
    zipTimes.push_back(Seconds(z0, z1));
  }
  double p = Median(packTimes), z = Median(zipTimes), r = Median(repackTimes);
  std::printf("pack 2000 files / 200 MB: pack %.2f s, zip -r -X %.2f s, ratio %.2f; unchanged re-pack %.3f s\n", p, z,
              p / z, r);
}

}  // namespace

// With the argument "loadres", only the first measurement runs.
int main(int argc, char** argv) try {
  bool loadResOnly = argc > 1 && std::string(argv[1]) == "loadres";
  fs::path root = fs::temp_directory_path() / ("gh_bench_bundles_" + std::to_string(std::random_device{}()));
  fs::create_directories(root);
  BenchLoadRes(root);
  if (!loadResOnly) BenchPack(root);
  fs::remove_all(root);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_bundles: %s\n", e.what());
  return 1;
}
