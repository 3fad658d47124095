#pragma once
// One transfer of the HTTP I/O thread: its curl handle, where its body goes (memory, or
// a temporary file beside the target with running digests) and its outcome. Made on the
// game thread, then worked on only by the I/O thread until `done` is set; after that
// the game thread reads the outcome.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "engine/base/Digest.h"
#include "engine/http/HttpLimits.h"
#include "engine/http/WebRequest.h"

namespace engine::http {

// Transfers that share a limit of their own besides the client's (MakeRequestGroup): the
// I/O thread starts the next waiting one as soon as one ends, without a frame between.
// A slot is taken when a transfer starts and given back when it succeeds or is
// cancelled; a failed transfer keeps its slot for its next attempt (DownloadOptions::retry).
struct TransferGroup {
  explicit TransferGroup(int64_t limit) : limit(limit) {}
  const int64_t limit;
  std::atomic<int64_t> taken{0};  // I/O and commit threads
};

class BodyWorkers;

struct Transfer {
  Transfer(std::string curlUrl, HttpLimits limits);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Set before the transfer is handed to the I/O thread.
  std::string curlUrl;
  HttpLimits limits;
  bool toFile = false;
  std::filesystem::path target;
  bool sha256 = false;
  std::string expectedMd5;     // empty: any
  std::string expectedSha256;  // empty: any
  std::string resumeKey;       // empty: a fresh temporary file each time
  std::filesystem::path within;  // empty: anywhere; else every file written stays inside
  int64_t expectedSize = -1;     // negative: any length
  std::shared_ptr<TransferGroup> group;  // null: only the client's limit
  bool holdsSlot = false;  // one of the group's slots is this transfer's (set before hand-over for a retry)
  // Set by the client before Begin: where a download's body is written and hashed (on
  // the I/O thread itself when null).
  BodyWorkers* bodyWorkers = nullptr;

  // I/O thread: whether the group (if any) lets this transfer start now; takes its slot.
  bool TakeSlot();
  // Gives the transfer's slot back (success, cancel). True when it held one.
  bool ReleaseSlot();

  // I/O thread: makes the curl handle and opens the body's destination. False (with the
  // outcome set) when that fails.
  bool Begin();
  CURL* easy() const { return easy_; }
  // I/O thread: the transfer ended with `code`; settles the outcome and marks it done,
  // except for a download that arrived whole: that returns true and still needs Commit.
  bool Finish(CURLcode code);
  // Commit thread: flushes the file to disk (unless `flushed`: the caller synced its
  // whole file system after the file was written), renames it onto the target, marks
  // it done.
  void Commit(bool flushed);
  // The open temporary file of a download waiting for Commit.
  int file() const { return fd_; }
  // Waits until the body workers wrote and hashed every chunk handed to them; the
  // first error they met, if any.
  std::string AwaitBody();
  // I/O thread: drops the transfer without an outcome of its own (cancelled).
  void Drop();
  // I/O thread, once the handle left the transfer set: frees it there, so that the game
  // thread's release of the request does not.
  void ReleaseHandle();

  // Game thread: asks for the transfer to stop. True when it was not done yet; from
  // then on the I/O thread will not commit its outcome.
  bool Cancel();
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  std::atomic<bool> done{false};
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> total{0};  // 0 while unknown

  // Outcome, valid once `done`.
  WebResult result = WebResult::InProgress;
  std::string error;
  long responseCode = 0;
  std::string body;
  std::string md5Hex;
  std::string sha256Hex;

 private:
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  bool Store(const char* data, size_t n);
  bool MayWrite(const std::filesystem::path& file);
  bool PrepareFolder(const std::filesystem::path& file);
  bool OpenTemporary();
  bool OpenResumable();
  bool StartDigests();
  bool UpdateDigests(std::string_view bytes, std::string& error);
  // Hashes and writes one chunk of a download's body; the error, or empty.
  std::string WriteChunk(std::string_view bytes);
  // I/O thread: queues a chunk for the body workers. False (failure_ set) once they failed.
  bool HandOver(const char* data, size_t n);
  // Body worker: writes the queued chunks until none is left.
  void DrainChunks();
  bool RestartBody();
  void KeepResumablePartial();
  void RemoveTemporary();
  void Settle(WebResult result, std::string error);

  CURL* easy_ = nullptr;
  char curlError_[CURL_ERROR_SIZE] = {};
  std::string statusLine_;
  uint64_t headerBytes_ = 0;
  std::string failure_;  // our own reason for stopping inside a callback
  WebResult failureKind_ = WebResult::DataProcessingError;
  int fd_ = -1;
  uint64_t resumedFrom_ = 0;  // bytes of an earlier partial body this transfer continues
  bool bodyStarted_ = false;
  bool keepPartial_ = false;  // an interrupted resumable body stays for the next attempt
  std::string temporary_;
  std::optional<ContentDigester> digests_;  // of the body written to the file
  std::mutex chunksMutex_;
  std::condition_variable chunksIdle_;
  std::vector<std::string> chunks_;  // guarded by chunksMutex_: handed over, not yet written
  bool draining_ = false;            // guarded by chunksMutex_: a worker has (or will take) chunks_
  std::string chunksError_;          // guarded by chunksMutex_
  std::mutex commit_;  // Cancel against the final commit
  std::atomic<bool> cancelled_{false};
};

}  // namespace engine::http
