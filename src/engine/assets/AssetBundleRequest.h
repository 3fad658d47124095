#pragma once
// Asynchronous bundle and asset loads. Both read on a worker thread; the game thread
// polls them (isDone, a frame task's co_await) and takes the result once done.
//
// AssetBundleCreateRequest opens the bundle at a content address ("file://", a plain
// path, or "jar:file://" package content, see ContentPath), or downloads an http(s)
// bundle into the bundle cache and opens it there. The cache keeps one file per
// address, under its version (the manifest's hash of the bundle):
//   <persistentDataPath>/BundleCache/<digest of the address>/<version>.abpak
// A request whose version is cached opens that file without a transfer; a download of
// a new version replaces the older ones. A version that is an MD5 (32 hex digits, as
// the packer's manifest hashes are) is also the body's expected MD5: a body that
// differs ends the request with an error and is not cached. Without a version the
// bundle is fetched every time (each fetch under a file name of its own). The transfer itself is handed in
// by the maker of the request (the engine's HTTP request, http::DownloadBundle: the HTTP folder
// sits above this one).
//
// AssetLoadRequest loads one asset of a loaded bundle by name and type.
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/Assets.h"
#include "engine/frame/AsyncOperation.h"

namespace engine {

// A download of a bundle body into a file, polled on the game thread. The target is
// only ever absent, old or whole.
class BundleDownload {
 public:
  virtual ~BundleDownload() = default;
  virtual bool done() const = 0;
  virtual float progress() const = 0;
  // Empty on success, else the reason.
  virtual std::string error() const = 0;
};
// Starts the download of `url` into `target`; `expectedMd5` empty: any body.
using BundleDownloader = std::function<std::unique_ptr<BundleDownload>(
    const std::string& url, const std::filesystem::path& target, const std::string& expectedMd5)>;

class AssetBundleCreateRequest : public AsyncOperation {
 public:
  // `download` fetches an http(s) address; without one such a request ends with an error.
  static std::shared_ptr<AssetBundleCreateRequest> FromAddress(std::string address, std::string version = {},
                                                               const BundleDownloader& download = {});
  // The folder of the bundle cache.
  static std::filesystem::path CacheFolder();
  bool isDone() const override;
  float progress() const override;
  const std::string& url() const { return url_; }
  const std::string& version() const { return version_; }
  // Set when the address could not be read; empty otherwise (also when the file is not
  // a bundle: then the request is done without error and assetBundle() is none).
  const std::string& error() const;
  std::shared_ptr<AssetBundle> assetBundle() const;

 private:
  struct Result {
    std::shared_ptr<AssetBundle> bundle;
    std::string error;
  };
  static Result OpenCached(const std::filesystem::path& file);
  void Take() const;
  // Opens the downloaded file once the download is done.
  void PollDownload() const;
  std::string url_, version_;
  mutable std::unique_ptr<BundleDownload> download_;
  mutable std::filesystem::path cacheFile_;
  mutable std::future<Result> pending_;
  mutable Result result_;
  mutable bool taken_ = false;
};

class AssetLoadRequest : public AsyncOperation {
 public:
  static std::shared_ptr<AssetLoadRequest> Start(std::shared_ptr<AssetBundle> bundle, std::string name, AssetType type);
  bool isDone() const override;
  // The asset when it exists and is of the requested type; none otherwise.
  std::shared_ptr<Object> asset() const;

 private:
  void Take() const;
  AssetType type_ = AssetType::Any;
  mutable std::future<std::shared_ptr<Object>> pending_;
  mutable std::shared_ptr<Object> asset_;
  mutable bool taken_ = false;
};

}  // namespace engine
