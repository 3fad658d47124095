#pragma once
// The content update the update benchmarks run: two versions of a content source with
// loose files (every file differs between the versions) packed by `gamehost pack`; the
// newer one is the tree nginx serves on loopback, the older one the installed
// application. Also the pieces every side of a run shares: the host's command line, the
// curl peer (the changed files into a folder of its own, then md5sum -c) and the check
// that a data directory ends with the server's content.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/support/Nginx.h"

namespace benchupdate {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kInFlight = 100;  // downloads at once, the host's and each peer's
constexpr const char* kDeviceId = "0123456789abcdef0123456789abcdef";
constexpr const char* kNewVersionText = "Version=1.0.1";

inline void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct ListEntry {
  std::string md5;
  uint64_t size = 0;
};

inline std::map<std::string, ListEntry> ReadList(const fs::path& file) {
  std::map<std::string, ListEntry> list;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string path, md5, size;
    std::getline(fields, path, '|');
    std::getline(fields, md5, '|');
    std::getline(fields, size, '|');
    list[path] = {md5, std::stoull(size)};
  }
  return list;
}

struct ContentOptions {
  int files = 2000;
  double megabytes = 200;
  std::string nginxServerExtra;  // directives for nginx's server block
  int nginxConnections = testsupport::Nginx::kDefaultConnections;
};

class UpdateFixture {
 public:
  explicit UpdateFixture(const ContentOptions& o, const std::string& name) : options_(o) {
    std::string pattern = (fs::temp_directory_path() / ("gh-bench-" + name + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    root_ = pattern;
    gamehost_ = fs::read_symlink("/proc/self/exe").parent_path() / "gamehost";
    try {
      fs::create_directories(root_ / "web/www");
      nginx_ = std::make_unique<testsupport::Nginx>(root_ / "web", o.nginxServerExtra, o.nginxConnections);
      webUrl_ = nginx_->Url("/www/");
      // One version at a time, each source removed once packed: the disk holds the
      // installed application and the server tree, and the runs' downloads.
      WriteSource(root_ / "v1", 1);
      Run(gamehost_.string() + " pack " + (root_ / "v1").string() + " --version 1.0.0 --app " +
          (root_ / "oldapp").string() + " >/dev/null");
      fs::remove_all(root_ / "v1");
      WriteSource(root_ / "v2", 2);
      Run(gamehost_.string() + " pack " + (root_ / "v2").string() + " --version 1.0.1 --app " +
          (root_ / "newapp").string() + " --server " + (root_ / "web/www").string() + " --base-url " + webUrl_ +
          " >/dev/null");
      fs::remove_all(root_ / "v2");
      fs::remove_all(root_ / "newapp");
      std::ofstream(root_ / "device.json") << R"({"networkType": "wifi", "deviceUniqueIdentifier": ")" << kDeviceId
                                           << "\"}";
      server_ = ReadList(root_ / "web/www/android/StreamingAssets/files.txt");
      WritePeerLists();
    } catch (...) {
      Clean();
      throw;
    }
  }
  ~UpdateFixture() { Clean(); }
  UpdateFixture(const UpdateFixture&) = delete;
  UpdateFixture& operator=(const UpdateFixture&) = delete;

  const fs::path& root() const { return root_; }
  const fs::path& gamehost() const { return gamehost_; }
  int changedFiles() const { return static_cast<int>(changed_.size()); }
  uint64_t changedBytes() const { return changedBytes_; }
  const std::map<std::string, ListEntry>& changed() const { return changed_; }
  std::string NginxErrorLog() const { return nginx_->ErrorLog(); }

  // `gamehost run` updating the installed application into the data directory and
  // answering the confirmation box itself.
  std::vector<std::string> HostCommand(const fs::path& data) const {
    return {gamehost_.string(), "run",      "--app",   (root_ / "oldapp").string(),  "--data", data.string(),
            "--platform",       "android", "--device", (root_ / "device.json").string(), "--yes"};
  }

  // curl of the changed files into `out` (made empty first by the caller), then their digests.
  std::string CurlCommand(const fs::path& out) const {
    return "curl --silent --no-progress-meter --fail --parallel --parallel-max " + std::to_string(kInFlight) +
           " --create-dirs --output-dir " + out.string() + " --config " + (root_ / "curl.cfg").string() + " && cd " +
           out.string() + " && md5sum --quiet -c " + (root_ / "md5.txt").string();
  }

  // Empty when the data directory holds the new version and every file of the server's
  // tree with the server's digest (a file the update had no need to download is the
  // installed application's copy); otherwise what differs. `checkList` is a scratch file.
  std::string ContentMismatch(const fs::path& data, const fs::path& checkList) const {
    std::error_code ec;
    fs::path versionFile;
    for (auto it = fs::recursive_directory_iterator(data, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->path().filename() == "version.txt") versionFile = it->path();
    if (versionFile.empty()) return "no version.txt in the data directory";
    std::ifstream v(versionFile);
    const std::string text((std::istreambuf_iterator<char>(v)), {});
    if (text != kNewVersionText) return "version.txt holds \"" + text + "\"";
    {
      std::ofstream check(checkList);
      for (auto& [path, entry] : server_) {
        fs::path file = versionFile.parent_path() / path;
        if (!fs::exists(file, ec)) file = root_ / "oldapp/StreamingAssets" / path;
        check << entry.md5 << "  " << file.string() << "\n";
      }
    }
    std::string failed;
    if (FILE* p = ::popen(("md5sum --quiet -c " + checkList.string() + " 2>&1").c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, p))
        if (failed.size() < 2000) failed += line;
      if (::pclose(p) == 0) failed.clear();
      else if (failed.empty()) failed = "md5sum failed";
    }
    return failed;
  }

 private:
  void Clean() {
    nginx_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void WriteSource(const fs::path& dir, int version) {
    fs::create_directories(dir / "Lua");
    std::ofstream(dir / "settings.json") << "{\"appVersion\": \"1.0.0\", \"packageIdentifier\": \"com.gamehost.bench\", "
                                         << "\"webUrl\": \"" << webUrl_ << "\", \"testDeviceId\": \"" << kDeviceId << "\"}";
    std::ofstream(dir / "Lua/Main.lua") << "function Main() GameHost.Util.QuitGame() end\n";
    // Sizes spread cubically from `low` to `high` around the mean the total asks for.
    const double mean = options_.megabytes * 1e6 / options_.files;
    const double low = std::min(4096.0, mean / 2), high = low + 4 * (mean - low);
    std::mt19937_64 random(static_cast<uint64_t>(version));
    std::vector<uint64_t> words;
    for (int i = 0; i < options_.files; ++i) {
      const double r = static_cast<double>((i * 7919) % options_.files) / std::max(1, options_.files - 1);
      const size_t size = static_cast<size_t>(low + (high - low) * r * r * r);
      words.resize(size / 8 + 1);
      for (auto& w : words) w = random();
      std::ostringstream rel;
      rel << "files/pay/c" << i % 20 << "/f" << i << ".bin";
      const fs::path file = dir / rel.str();
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
    }
  }

  // The files the update downloads: every server line whose digest the installed
  // application does not have. The peers' lists name them relative to their output folder.
  void WritePeerLists() {
    auto installed = ReadList(root_ / "oldapp/StreamingAssets/files.txt");
    std::ofstream md5list(root_ / "md5.txt"), curlConfig(root_ / "curl.cfg"), ariaList(root_ / "aria.txt");
    for (auto& [path, entry] : server_) {
      auto it = installed.find(path);
      if (it != installed.end() && it->second.md5 == entry.md5) continue;
      changed_[path] = entry;
      changedBytes_ += entry.size;
      const std::string url = webUrl_ + "android/StreamingAssets/" + path;
      md5list << entry.md5 << "  " << path << "\n";
      curlConfig << "url = \"" << url << "\"\noutput = \"" << path << "\"\n";
      ariaList << url << "\n  out=" << path << "\n  checksum=md5=" << entry.md5 << "\n";
    }
  }

  ContentOptions options_;
  fs::path root_, gamehost_;
  std::unique_ptr<testsupport::Nginx> nginx_;
  std::string webUrl_;
  std::map<std::string, ListEntry> server_, changed_;
  uint64_t changedBytes_ = 0;
};

}  // namespace benchupdate
