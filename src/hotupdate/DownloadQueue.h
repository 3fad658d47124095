#pragma once
// The content update's downloads: a bounded number in flight, the rest waiting in list
// order. Each file gets a bounded number of attempts with growing back-off; a file that
// uses up its attempts fails the queue, which then stops every transfer (their partial
// bodies stay for resuming). Each transfer checks the listed digests before the file is
// moved into place, so a target is never a body that does not match the list.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/http/WebRequest.h"
#include "hotupdate/FileListCompare.h"

namespace GameHost::hotupdate {

// The HTTP client enforces the limit itself (a request group): the queue sends the files
// after the first `limit` ahead as well, so that one ending starts the next at once
// instead of at the next frame; the queue only takes the finished ones, once per frame.
//
// Files this large continue an interrupted body with a range request; the key names the
// exact bytes (listed digest and size), so another version's partial body never fits.
// Empty for smaller files.
std::string ResumeKeyFor(const DownloadRecord& r);
// Where a resumable file's partial body lies (only for a non-empty ResumeKeyFor).
std::string PartialPathFor(const DownloadRecord& r);

class DownloadQueue {
 public:
  struct Options {
    int limit = 1;             // transfers in flight at once
    int attempts = 1;          // per file
    double retryDelay = 0;     // seconds before a file's second attempt, doubled after each failure
    double maxRetryDelay = 0;  // up to this
    bool checkSha256 = false;  // listed SHA-256 digests are checked too
    std::string within;        // no download writes outside this folder
    // Finished files one Pump takes at most (the rest wait for the next, in order): each
    // costs the caller's bookkeeping on the game thread, and with a hundred in flight
    // over a hundred small files may end between two frames. At 30 frames a second the
    // default still takes 3000 files a second.
    int takenPerPump = kTakenPerPump;
  };
  static constexpr int kTakenPerPump = 100;
  // Attempts and back-off from the settings (hotupdate.fileAttempts, hotupdate.retryDelay*).
  static Options FromSettings(int limit, bool checkSha256, std::string within);

  using Verified = std::function<void(const DownloadRecord&, const std::string& md5, const std::string& sha256)>;
  DownloadQueue(Options options, Verified verified);
  ~DownloadQueue();
  DownloadQueue(const DownloadQueue&) = delete;
  DownloadQueue& operator=(const DownloadQueue&) = delete;

  // Sent (in flight or next in line at the HTTP client), or onto the waiting list.
  void Add(DownloadRecord record);
  // Once per frame: takes finished transfers, the first `takenPerPump` of them in list
  // order (`verified` is called for each file whose body matched), starts due retries
  // and moves waiting files into flight.
  void Pump();
  // Stops every transfer and forgets the waiting files.
  void Abort();

  bool Idle() const { return active_.empty() && waiting_.empty(); }
  bool Failed() const { return failed_; }
  const std::string& error() const { return error_; }  // the last attempt's error of the file that failed

  int limit() const { return options_.limit; }
  // The files in flight (or waiting for their next attempt), in the order they went in.
  std::vector<DownloadRecord> InFlight() const;
  // The files after them, in list order.
  std::vector<DownloadRecord> Waiting() const;

 private:
  struct Transfer {
    DownloadRecord record;
    std::shared_ptr<engine::WebRequest> request;  // null while waiting for the next attempt
    int attempt = 0;
    double delay = 0;    // before the next attempt
    double retryAt = 0;  // engine time of the next attempt
  };
  void StartAttempt(Transfer& t);
  // Files sent to the HTTP client at once: the limit in flight and as many next in line.
  size_t SentLimit() const { return 2 * static_cast<size_t>(options_.limit); }
  // False when the file has used up its attempts.
  bool Retry(Transfer& t, const std::string& error);

  Options options_;
  Verified verified_;
  engine::RequestGroup group_;
  std::vector<Transfer> active_;  // sent, in list order
  std::deque<DownloadRecord> waiting_;
  bool failed_ = false;
  std::string error_;
};

}  // namespace GameHost::hotupdate
