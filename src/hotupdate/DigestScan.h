#pragma once
// The comparison of the server's file list with the data directory, run off the game
// thread: a coordinator thread stats the listed files and hands those that exist to a
// small pool of hashing threads; files unchanged since they were last verified take
// their digests from the digest cache. The game thread only polls Done() once a frame.
// The result is CompareFileList's: list order, package copies left out.
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "hotupdate/DigestCache.h"
#include "hotupdate/FileListCompare.h"

namespace GameHost::hotupdate {

struct ScanJob {
  FileList list;
  // When not empty, the server's "files.txt" as received: read into `list` by the scan's
  // thread (a malformed list fails the scan with UpdateInputError).
  std::string listText;
  PackageDigests package;
  CompareSettings settings;
  std::unordered_set<std::string> known;  // addresses queued by an earlier run
  unsigned workers = 0;                   // hashing threads; 0 picks a small number
  bool useCache = true;
};

struct ScanResult {
  Comparison comparison;
  int hashed = 0;          // files read and hashed
  int fromCache = 0;       // files whose digests came from the cache
  std::string cacheError;  // the cache could not be saved (the scan itself is good)
  std::vector<FileList::Skipped> skipped;  // the list's lines whose path leaves the content root
};

class DigestScan {
 public:
  explicit DigestScan(ScanJob job);  // starts at once
  ~DigestScan();                     // cancels and waits for the threads
  DigestScan(const DigestScan&) = delete;
  DigestScan& operator=(const DigestScan&) = delete;

  bool Done() const { return done_.load(std::memory_order_acquire); }
  // After Done(): the result, or the failure raised again (a listed path that exists
  // but cannot be read, sizes beyond 64 bits). Call once.
  ScanResult Take();
  // Blocks until done; for tools and tests, never the game thread.
  ScanResult Wait();

  // Runs the whole scan on the calling thread's helpers and returns (the same work).
  static ScanResult Run(const ScanJob& job, const std::atomic<bool>& cancel);

 private:
  ScanJob job_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> done_{false};
  ScanResult result_;
  std::exception_ptr failure_;
  std::thread thread_;
};

// Tells the cache that a downloaded file was verified (for the download step).
void RecordVerifiedFile(DigestCache& cache, const CompareSettings& settings, const DownloadRecord& record,
                        const LocalDigest& digest);

}  // namespace GameHost::hotupdate
