/*
 * Builds and sends the update's web requests. GetSmallList adds a body limit and goes through
 * SendUpdateRequest, which sets the deadline before sending; StartPackageDownload sends its
 * request itself and wraps it as a FileDownload that the caller polls.
 */
#include "hotupdate/UpdateRequests.h"

#include <chrono>
#include <utility>

#include "engine/base/Settings.h"

namespace GameHost::hotupdate {

std::string TimeStamp() {
  using namespace std::chrono;
  // Milliseconds since the epoch, so calls in different milliseconds give different addresses.
  return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::shared_ptr<engine::WebRequest> SendUpdateRequest(std::shared_ptr<engine::WebRequest> request) {
  request->SetTimeout(engine::Settings::GetInt("hotupdate.requestTimeoutSeconds"));
  request->Send();
  return request;
}

std::shared_ptr<engine::WebRequest> GetSmallList(const std::string& url, int64_t limit) {
  auto request = engine::WebRequest::Get(url);
  request->SetMaxBodyBytes(limit);
  return SendUpdateRequest(std::move(request));
}

// Any result other than these three, finished or not, returns false.
bool RequestFailed(engine::WebResult r) {
  return r == engine::WebResult::ConnectionError || r == engine::WebResult::ProtocolError ||
         r == engine::WebResult::DataProcessingError;
}

namespace {

class WebFileDownload : public FileDownload {
 public:
  explicit WebFileDownload(std::shared_ptr<engine::WebRequest> r) : request_(std::move(r)) {}
  bool done() const override { return request_->isDone(); }
  // Stricter than negating RequestFailed: only Success counts, so check done() first to tell
  // running from failed.
  bool succeeded() const override { return request_->result() == engine::WebResult::Success; }
  double progress() const override { return request_->progress(); }
  std::string error() const override { return request_->error(); }

 private:
  std::shared_ptr<engine::WebRequest> request_;
};

}  // namespace

std::unique_ptr<FileDownload> StartPackageDownload(const std::string& url, const std::string& path) {
  auto request = engine::WebRequest::Download(url, path);
  request->Send();
  return std::make_unique<WebFileDownload>(std::move(request));
}

}  // namespace GameHost::hotupdate
