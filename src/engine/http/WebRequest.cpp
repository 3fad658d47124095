/*
 * Turns an address into one curl accepts, fills in a Transfer with the request's options, and
 * reads its outcome back for the game thread. The factories and setters work on the transfer while
 * nobody else has it; Send hands it to the HttpClient, and from then on the setters do nothing.
 * The done flag joins the two threads: the accessors load it with acquire before they touch the
 * plain outcome fields. An abort is kept apart, in aborted_, and hides whatever the transfer
 * holds.
 */
#include "engine/http/WebRequest.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "engine/assets/ContentPath.h"
#include "engine/http/HttpClient.h"
#include "engine/http/Transfer.h"
#include "engine/http/UrlEncoding.h"

namespace engine {

namespace {

const std::string kAborted = "Request aborted";
// The accessors return references, so the answers given before the end or after an abort need
// storage that outlives the call.
const std::string kNothing;

// A local path as a file:// address, the slashes kept.
std::string FileAddress(const std::filesystem::path& path) { return "file://" + PercentEncode(path.string(), true); }

// The address curl is given, or throws std::invalid_argument for a refused one.
std::string CurlAddress(const std::string& url) {
  if (url.starts_with("http://") || url.starts_with("https://")) return url;
  if (url.starts_with("file://") || ContentPath::IsPackageAddress(url)) {
    std::string path = ContentPath::ToFilePath(url);
    if (path.empty()) throw std::invalid_argument("no file in the address: " + url);
    return FileAddress(std::filesystem::absolute(path).lexically_normal());
  }
  throw std::invalid_argument("unsupported address: " + url);
}

// A refused address does not throw out of here: the reason is stored in the transfer, so the
// caller gets a request either way and learns of the refusal once it has sent it.
std::shared_ptr<http::Transfer> MakeTransfer(const std::string& url) {
  std::string address;
  std::string refusal;
  try {
    address = CurlAddress(url);
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  auto t = std::make_shared<http::Transfer>(std::move(address), http::HttpLimits::FromSettings());
  if (!refusal.empty()) {
    t->result = WebResult::ConnectionError;
    t->error = std::move(refusal);
  }
  return t;
}

}  // namespace

// A limit of 0 or below counts as 1, so that a group admits at least one transfer.
RequestGroup MakeRequestGroup(int64_t limit) { return std::make_shared<http::TransferGroup>(std::max<int64_t>(1, limit)); }

const char* ToString(WebResult result) {
  switch (result) {
    case WebResult::InProgress: return "InProgress";
    case WebResult::Success: return "Success";
    case WebResult::ConnectionError: return "ConnectionError";
    case WebResult::ProtocolError: return "ProtocolError";
    case WebResult::DataProcessingError: return "DataProcessingError";
  }
  return "?";
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  // A statement of its own, since the address must be read before url is moved from, and the order
  // in which arguments are evaluated is not fixed.
  auto t = MakeTransfer(url);
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), std::move(t)));
}

std::shared_ptr<WebRequest> WebRequest::Download(std::string url, std::filesystem::path target,
                                                 DownloadOptions options) {
  auto t = MakeTransfer(url);
  t->toFile = true;
  t->target = std::move(target);
  // Must come before expectedSha256 is moved out below. A digest to compare with turns the hashing
  // on even when options.sha256 is false.
  t->sha256 = options.sha256 || !options.expectedSha256.empty();
  t->expectedMd5 = std::move(options.expectedMd5);
  t->expectedSha256 = std::move(options.expectedSha256);
  t->resumeKey = std::move(options.resumeKey);
  t->within = std::move(options.within);
  t->expectedSize = options.expectedSize;
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), std::move(t)));
}

WebRequest::WebRequest(std::string url, std::shared_ptr<http::Transfer> transfer)
    : url_(std::move(url)), transfer_(std::move(transfer)) {}

WebRequest::~WebRequest() { Abort(); }

void WebRequest::Send() {
  if (sent_) return;
  sent_ = true;
  // The transfer is still ours alone, so its result can be read without done. Setting done
  // publishes the refusal the way a real outcome is published, and the HttpClient is not involved.
  if (transfer_->result != WebResult::InProgress) {  // refused address
    transfer_->done.store(true, std::memory_order_release);
    return;
  }
  http::HttpClient::Instance().Submit(transfer_);
}

void WebRequest::SetTimeout(int64_t seconds) {
  if (!sent_) transfer_->limits.timeoutSeconds = std::max<int64_t>(0, seconds);
}

void WebRequest::SetGroup(RequestGroup group, bool retry) {
  if (sent_) return;
  transfer_->group = std::move(group);
  // Without a group there is no slot to take over, so retry then has no effect.
  transfer_->holdsSlot = transfer_->group && retry;
}

void WebRequest::SetMaxBodyBytes(int64_t bytes) {
  // Can only lower the limit: from 1000, asking for 5000 keeps 1000, asking for 200 gives 200, and
  // a later 800 keeps 200. A negative value counts as 0.
  if (!sent_) transfer_->limits.maxBodyBytes = std::min(transfer_->limits.maxBodyBytes, std::max<int64_t>(0, bytes));
}

void WebRequest::Abort() {
  if (!sent_ || aborted_ || transfer_->done.load(std::memory_order_acquire)) return;
  // When Cancel returns false, aborted_ stays false and the request goes on reporting the
  // transfer's own outcome.
  if (transfer_->Cancel()) {
    aborted_ = true;
    // A request may be released after the client has gone, so Gone is asked before Instance.
    if (!http::HttpClient::Gone()) http::HttpClient::Instance().Cancel(transfer_);
  }
}

// An abort counts as done at once, without waiting for the I/O thread to let go of the transfer.
bool WebRequest::isDone() const { return aborted_ || transfer_->done.load(std::memory_order_acquire); }

float WebRequest::progress() const {
  if (isDone()) return 1.0f;
  // Relaxed loads are enough for the two counters, as no other data is read on the strength of
  // them. 50 of 200 bytes gives 0.25; a count past the total is held at 1.
  const uint64_t total = transfer_->total.load(std::memory_order_relaxed);
  if (total == 0) return 0.0f;
  const uint64_t got = transfer_->received.load(std::memory_order_relaxed);
  return got >= total ? 1.0f : static_cast<float>(static_cast<double>(got) / static_cast<double>(total));
}

uint64_t WebRequest::downloadedBytes() const { return transfer_->received.load(std::memory_order_relaxed); }

// The outcome is the I/O thread's only once it marked the transfer done.
WebResult WebRequest::result() const {
  // Comes first because after an abort the transfer's fields may still be in the I/O thread's
  // hands.
  if (aborted_) return WebResult::ConnectionError;
  return transfer_->done.load(std::memory_order_acquire) ? transfer_->result : WebResult::InProgress;
}

const std::string& WebRequest::error() const {
  if (aborted_) return kAborted;
  return transfer_->done.load(std::memory_order_acquire) ? transfer_->error : kNothing;
}

long WebRequest::responseCode() const {
  return !aborted_ && transfer_->done.load(std::memory_order_acquire) ? transfer_->responseCode : 0;
}

// The reference points into the transfer, which this request keeps alive, so it must not be used
// after the request is released.
const std::string& WebRequest::text() const {
  return !aborted_ && transfer_->done.load(std::memory_order_acquire) ? transfer_->body : kNothing;
}

const std::string& WebRequest::md5() const {
  return !aborted_ && transfer_->done.load(std::memory_order_acquire) ? transfer_->md5Hex : kNothing;
}

const std::string& WebRequest::sha256() const {
  return !aborted_ && transfer_->done.load(std::memory_order_acquire) ? transfer_->sha256Hex : kNothing;
}

}  // namespace engine
