/*
 * Starts a web request that saves a bundle to a file and wraps it, so that the caller can poll it
 * through the general download interface. The wrapper keeps the request alive and passes each
 * question on to it.
 */
#include "engine/http/BundleDownload.h"

#include "engine/http/WebRequest.h"

namespace engine::http {

namespace {

class WebBundleDownload : public BundleDownload {
 public:
  explicit WebBundleDownload(std::shared_ptr<WebRequest> request) : request_(std::move(request)) {}
  bool done() const override { return request_->isDone(); }
  float progress() const override { return request_->progress(); }
  std::string error() const override {
    if (request_->result() == WebResult::Success) return {};
    // A failure without a message still yields text, taken from the result itself.
    return request_->error().empty() ? ToString(request_->result()) : request_->error();
  }

 private:
  std::shared_ptr<WebRequest> request_;
};

}  // namespace

std::unique_ptr<BundleDownload> DownloadBundle(const std::string& url, const std::filesystem::path& target,
                                               const std::string& expectedMd5) {
  auto request = WebRequest::Download(url, target, {.sha256 = false, .expectedMd5 = expectedMd5, .expectedSha256 = {}, .resumeKey = {}, .within = {}, .expectedSize = -1});
  request->Send();
  return std::make_unique<WebBundleDownload>(std::move(request));
}

}  // namespace engine::http
