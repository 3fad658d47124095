#include "engine/assets/AssetBundleRequest.h"

#include <chrono>

#include "engine/assets/ContentPath.h"
#include "engine/assets/LoadWorkers.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace engine {

namespace {
template <class T>
bool Ready(const std::future<T>& f) {
  return !f.valid() || f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}
}  // namespace

std::shared_ptr<AssetBundleCreateRequest> AssetBundleCreateRequest::FromAddress(std::string address,
                                                                               std::string version) {
  auto request = std::make_shared<AssetBundleCreateRequest>();
  request->url_ = address;
  request->version_ = std::move(version);
  request->pending_ = LoadWorkers::Run([address = std::move(address)]() -> Result {
    if (address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0)
      return {nullptr, "bundle download over HTTP is not available"};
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

void AssetBundleCreateRequest::Take() const {
  if (taken_ || !Ready(pending_)) return;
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

std::shared_ptr<AssetLoadRequest> AssetLoadRequest::Start(std::shared_ptr<AssetBundle> bundle, std::string name,
                                                          AssetType type) {
  auto request = std::make_shared<AssetLoadRequest>();
  request->type_ = type;
  request->pending_ = LoadWorkers::Run([bundle = std::move(bundle), name = std::move(name)] {
    return bundle ? bundle->LoadAsset(name) : nullptr;
  });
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
