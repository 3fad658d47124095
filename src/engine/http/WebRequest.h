#pragma once
// The engine's HTTP request. Created and polled on the game thread; the transfer runs
// on the HTTP I/O thread (HttpClient). A frame task waits with `co_await *request`.
//
//   auto req = engine::WebRequest::Get("https://host/version.txt");
//   req->Send();
//   co_await *req;
//   if (req->result() == engine::WebResult::Success) use(req->text());
//   else log(req->error());
//
//   auto dl = engine::WebRequest::Download(url, "/data/x.abpak", {.sha256 = true});
//   dl->Send(); ... dl->md5(), dl->sha256() once done
//
// Addresses: http://, https://, file:// and the package content addresses
// "jar:file://<app>!/assets/<path>" (see ContentPath). Releasing the last reference to a
// request (or calling Abort) cancels its transfer; a download then leaves its target as
// it was and removes its temporary file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/content/ContentNames.h"  // the download names: kResumableSuffix, kDownloadTemporarySuffix
#include "engine/frame/AsyncOperation.h"

namespace engine {

namespace http {
struct Transfer;
struct TransferGroup;
}  // namespace http

// Downloads that share a limit of transfers at once (DownloadOptions::group): the HTTP
// I/O thread starts the next one, in the order they were sent, as soon as one ends.
using RequestGroup = std::shared_ptr<http::TransferGroup>;
RequestGroup MakeRequestGroup(int64_t limit);

enum class WebResult { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

// "InProgress", "Success", ... (logs, tests).
const char* ToString(WebResult result);

// Name every field in a designated initializer ({.sha256 = true, .expectedMd5 = md5}):
// g++ warns about trailing fields left out.
struct DownloadOptions {
  bool sha256 = false;  // also compute the SHA-256 of the body (MD5 is always computed)
  // When set (lower-case hex), a body with another MD5 is not renamed into place: the
  // request ends with DataProcessingError and the target stays as it was.
  std::string expectedMd5;
  // The same for SHA-256 (implies computing it).
  std::string expectedSha256;
  // When set, the body is written to TARGET.<resumeKey> + kResumableSuffix, which an
  // interrupted transfer leaves behind; a later download with the same key continues it
  // with a range request (a server that answers with the whole body starts it afresh).
  // The key must name the exact body (say its digest and size): a partial body is only
  // ever continued by a request for the same bytes.
  std::string resumeKey;
  // When set, every file the download writes (its target, temporary and partial files)
  // must lie inside this folder; a path that leaves it ends the request with
  // DataProcessingError before anything is created.
  std::filesystem::path within;
  // When set (not negative), the body may not be longer: a byte past this size ends the
  // transfer with DataProcessingError.
  int64_t expectedSize = -1;
};

class WebRequest : public AsyncOperation {
 public:
  // A GET whose body is kept in memory (at most the setting "http.maxBodyBytes").
  static std::shared_ptr<WebRequest> Get(std::string url);
  // A GET whose body streams into a temporary file beside `target`; on success the file
  // is flushed and renamed onto `target`. No body is kept in memory.
  static std::shared_ptr<WebRequest> Download(std::string url, std::filesystem::path target,
                                              DownloadOptions options = {});
  ~WebRequest() override;
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // Starts the transfer (once; later calls do nothing). A refused address ends the
  // request at once with ConnectionError.
  void Send();
  // Before Send: the whole transfer must end within this many seconds (0: no deadline,
  // the default); past it the request ends with ConnectionError.
  void SetTimeout(int64_t seconds);
  // Before Send: a body kept in memory may be at most this long here (the lower of this
  // and "http.maxBodyBytes"); a longer one ends with DataProcessingError.
  void SetMaxBodyBytes(int64_t bytes);
  // Before Send: the transfer also counts against this group's limit. `retry`: a new
  // attempt of a request of the group that failed, which takes over that one's slot (a
  // failed request keeps its slot, so a retry neither waits behind the others nor goes
  // beyond the limit).
  void SetGroup(RequestGroup group, bool retry);
  // Cancels the transfer; the request ends with ConnectionError "Request aborted".
  void Abort();

  const std::string& url() const { return url_; }
  bool isDone() const override;
  // Received share of the body, 0..1 (0 while the length is unknown; 1 once done).
  float progress() const override;
  float downloadProgress() const { return progress(); }
  uint64_t downloadedBytes() const;

  // InProgress until done.
  WebResult result() const;
  // Empty on success; otherwise what went wrong, e.g. "HTTP/1.1 404 Not Found".
  const std::string& error() const;
  // The HTTP status of the last response (0 when none, or for files).
  long responseCode() const;
  // The body (memory requests), valid once done.
  const std::string& text() const;
  std::string_view data() const { return text(); }
  // Lower-case hex digests of the body (download requests), set on success.
  const std::string& md5() const;
  const std::string& sha256() const;

 private:
  WebRequest(std::string url, std::shared_ptr<http::Transfer> transfer);
  std::string url_;
  std::shared_ptr<http::Transfer> transfer_;
  bool sent_ = false;
  bool aborted_ = false;
};

}  // namespace engine
