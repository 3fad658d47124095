#pragma once
// Asynchronous bundle and asset loads. Both read on a worker thread; the game thread
// polls them (isDone, a frame task's co_await) and takes the result once done.
//
// AssetBundleCreateRequest opens the bundle at a content address ("file://", a plain
// path, or "jar:file://" package content, see ContentPath). The version (the
// manifest's hash of the bundle) is recorded as the cache version a download would be
// kept under. http(s) addresses are not loaded here yet: such a request ends with an
// error text.
//
// AssetLoadRequest loads one asset of a loaded bundle by name and type.
#include <future>
#include <memory>
#include <string>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/Assets.h"
#include "engine/frame/AsyncOperation.h"

namespace engine {

class AssetBundleCreateRequest : public AsyncOperation {
 public:
  static std::shared_ptr<AssetBundleCreateRequest> FromAddress(std::string address, std::string version = {});
  bool isDone() const override;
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
  void Take() const;
  std::string url_, version_;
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
