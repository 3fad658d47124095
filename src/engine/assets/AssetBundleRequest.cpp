#include "engine/assets/AssetBundleRequest.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <vector>

#include "engine/assets/ContentPath.h"
#include "engine/assets/LoadWorkers.h"
#include "engine/base/Digest.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/platform/Application.h"

namespace fs = std::filesystem;

namespace engine {

namespace {
template <class T>
bool Ready(const std::future<T>& f) {
  return !f.valid() || f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool IsHttp(const std::string& address) { return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0; }

// The version as a file name: letters and digits as they are (a manifest hash), anything
// else (it comes from downloaded content) by its digest, so it never names another path.
std::string VersionFileName(const std::string& version) {
  // An unversioned bundle is fetched anew each time, under a name of its own: a loaded
  // bundle is known by its path, so a new body under an old path would never be opened.
  // No version is ever spelt with "_".
  static std::atomic<uint64_t> fetches{0};
  if (version.empty()) return "_unversioned-" + std::to_string(::getpid()) + "-" + std::to_string(++fetches) + ".abpak";
  const bool plain = version.size() <= 64 && std::all_of(version.begin(), version.end(),
                                                          [](unsigned char c) { return std::isalnum(c) != 0; });
  return (plain ? version : Sha256Hex(version)) + ".abpak";
}

std::string ExpectedMd5(const std::string& version) {
  if (version.size() != 32 || !std::all_of(version.begin(), version.end(),
                                           [](unsigned char c) { return std::isxdigit(c) != 0; }))
    return {};
  std::string lower = version;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

template <class T>
std::future<T> ReadyFuture(T value) {
  std::promise<T> promise;
  promise.set_value(std::move(value));
  return promise.get_future();
}

}  // namespace

// A cached file that is not a bundle does not stay: the next request fetches it again.
AssetBundleCreateRequest::Result AssetBundleCreateRequest::OpenCached(const fs::path& file) {
  auto bundle = AssetBundle::LoadFromFile(file.string());
  std::error_code ec;
  if (!bundle) fs::remove(file, ec);
  return {std::move(bundle), {}};
}

fs::path AssetBundleCreateRequest::CacheFolder() { return fs::path(Application::persistentDataPath()) / "BundleCache"; }

std::shared_ptr<AssetBundleCreateRequest> AssetBundleCreateRequest::FromAddress(std::string address,
                                                                               std::string version,
                                                                               const BundleDownloader& download) {
  auto request = std::make_shared<AssetBundleCreateRequest>();
  request->url_ = address;
  request->version_ = version;
  if (IsHttp(address)) {
    const fs::path file = CacheFolder() / Sha256Hex(address).substr(0, 32) / VersionFileName(version);
    std::error_code ec;
    if (!version.empty() && fs::is_regular_file(file, ec)) {
      request->pending_ = LoadWorkers::Run([file] { return OpenCached(file); });
      return request;
    }
    if (download) request->download_ = download(address, file, ExpectedMd5(version));
    if (!request->download_)
      request->pending_ = ReadyFuture(Result{nullptr, "bundle download over HTTP is not available"});
    request->cacheFile_ = file;
    return request;
  }
  request->pending_ = LoadWorkers::Run([address = std::move(address)]() -> Result {
    try {
      std::string path = ContentPath::ToFilePath(address);
      std::error_code ec;
      if (!std::filesystem::is_regular_file(path, ec)) return {nullptr, "Cannot open file " + path};
      return {AssetBundle::LoadFromFile(path), {}};
    } catch (const std::exception& e) {
      return {nullptr, e.what()};
    }
  });
  return request;
}

void AssetBundleCreateRequest::PollDownload() const {
  if (!download_ || !download_->done()) return;
  std::string error = download_->error();
  download_.reset();
  if (!error.empty()) {
    pending_ = ReadyFuture(Result{nullptr, "Failed downloading " + url_ + ": " + error});
    return;
  }
  pending_ = LoadWorkers::Run([file = cacheFile_]() -> Result {
    // The new version replaces the ones cached before it (downloads in flight write
    // files of another name).
    std::error_code ec;
    for (auto it = fs::directory_iterator(file.parent_path(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      if (it->path() != file && it->path().extension() == ".abpak") fs::remove(it->path(), ec);
    }
    return OpenCached(file);
  });
}

float AssetBundleCreateRequest::progress() const {
  if (download_) return download_->progress();
  return isDone() ? 1.0f : 0.0f;
}

void AssetBundleCreateRequest::Take() const {
  PollDownload();
  if (taken_ || download_ || !Ready(pending_)) return;
  result_ = pending_.get();
  taken_ = true;
}

bool AssetBundleCreateRequest::isDone() const {
  Take();
  return taken_;
}

const std::string& AssetBundleCreateRequest::error() const {
  Take();
  return result_.error;
}

std::shared_ptr<AssetBundle> AssetBundleCreateRequest::assetBundle() const {
  Take();
  return result_.bundle;
}

namespace {

// Asset loads of one bundle started one after another (an update pass starting the
// operations that waited for the bundle) share one worker job, which reads them in turn:
// one hand-over instead of one per asset, and no workers queueing on the bundle's lock.
struct AssetBatch {
  std::shared_ptr<AssetBundle> bundle;
  std::mutex mutex;
  bool taken = false;  // a worker has begun it: later loads go into a batch of their own
  std::vector<std::pair<std::string, std::promise<std::shared_ptr<Object>>>> loads;

  void Run() {
    decltype(loads) mine;
    {
      std::lock_guard lock(mutex);
      taken = true;
      mine.swap(loads);
    }
    for (auto& [name, promise] : mine) {
      try {
        promise.set_value(bundle ? bundle->LoadAsset(name) : nullptr);
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    }
  }
};

// The batch this thread started last, while no worker has taken it.
thread_local std::weak_ptr<AssetBatch> t_openBatch;

std::future<std::shared_ptr<Object>> LoadInBatch(std::shared_ptr<AssetBundle> bundle, std::string name) {
  std::promise<std::shared_ptr<Object>> promise;
  auto future = promise.get_future();
  if (auto batch = t_openBatch.lock(); batch && batch->bundle == bundle) {
    std::lock_guard lock(batch->mutex);
    if (!batch->taken) {
      batch->loads.emplace_back(std::move(name), std::move(promise));
      return future;
    }
  }
  auto batch = std::make_shared<AssetBatch>();
  batch->bundle = std::move(bundle);
  batch->loads.emplace_back(std::move(name), std::move(promise));
  t_openBatch = batch;
  LoadWorkers::Run([batch] { batch->Run(); }, /*first=*/true);
  return future;
}

}  // namespace

std::shared_ptr<AssetLoadRequest> AssetLoadRequest::Start(std::shared_ptr<AssetBundle> bundle, std::string name,
                                                          AssetType type) {
  auto request = std::make_shared<AssetLoadRequest>();
  request->type_ = type;
  request->pending_ = LoadInBatch(std::move(bundle), std::move(name));
  return request;
}

void AssetLoadRequest::Take() const {
  if (taken_ || !Ready(pending_)) return;
  asset_ = pending_.get();
  taken_ = true;
}

bool AssetLoadRequest::isDone() const {
  Take();
  return taken_;
}

std::shared_ptr<Object> AssetLoadRequest::asset() const {
  Take();
  return asset_ && !asset_->IsDestroyed() && IsAssetOfType(*asset_, type_) ? asset_ : nullptr;
}

}  // namespace engine
