#pragma once
// The asset-bundle request's http(s) downloads, made with the engine's HTTP request in
// its download-to-file mode. Who makes a bundle request hands DownloadBundle to
// AssetBundleCreateRequest::FromAddress.
#include <filesystem>
#include <memory>
#include <string>

#include "engine/assets/AssetBundleRequest.h"

namespace engine::http {

std::unique_ptr<BundleDownload> DownloadBundle(const std::string& url, const std::filesystem::path& target,
                                               const std::string& expectedMd5);

}  // namespace engine::http
