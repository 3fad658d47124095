#pragma once
// The HTTP I/O thread: one thread driving one curl multi handle, so that connections to
// a host are reused (keep-alive, HTTP/2 multiplexing) and many transfers run at once
// without a thread each. Transfers beyond the in-flight limit wait in order. Downloads
// that arrived whole are flushed and renamed by a commit thread, so that waiting on the
// disk never holds up the transfers; it flushes the downloads that finished meanwhile
// together (one file-system sync for the group instead of one flush per file). Started on the first transfer; stopped when the
// process exits.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

#include "engine/base/ProcessState.h"
#include "engine/http/BodyWorkers.h"

namespace engine::http {

struct Transfer;

class HttpClient {
 public:
  static HttpClient& Instance();
  // True once the client was destroyed at process exit.
  static bool Gone();
  ~HttpClient();

  // Any thread.
  void Submit(std::shared_ptr<Transfer> transfer);
  // Stops a transfer that Transfer::Cancel marked; it is dropped promptly.
  void Cancel(std::shared_ptr<Transfer> transfer);
  // Transfers the I/O thread still holds (waiting or in flight).
  size_t Outstanding();

 private:
  template <class>
  friend struct engine::Kept;
  HttpClient();
  void Run();
  void TakeIncoming();
  void StartWaiting();
  void CollectFinished();
  // Takes an active transfer out of the transfer set.
  std::shared_ptr<Transfer> Detach(CURL* easy);

  // Outlives the I/O and commit threads (joined in the destructor's body).
  BodyWorkers bodyWorkers_;
  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Transfer>> incoming_;   // guarded by mutex_
  std::vector<std::shared_ptr<Transfer>> cancels_;    // guarded by mutex_
  size_t outstanding_ = 0;                            // guarded by mutex_
  bool stop_ = false;                                 // guarded by mutex_
  bool wakePending_ = false;                          // guarded by mutex_: a wake-up is on its way
  bool slotsFreed_ = false;                           // guarded by mutex_: a group may start its next transfer
  std::deque<std::shared_ptr<Transfer>> waiting_;     // I/O thread
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;  // I/O thread
  std::thread thread_;

  // Downloads waiting for their flush and rename.
  void CommitLoop();
  // A transfer ended; `slotFreed`: it gave a group slot back (from the commit thread).
  void Committed(bool slotFreed = false);
  std::mutex commitMutex_;
  std::condition_variable commitReady_;
  std::deque<std::shared_ptr<Transfer>> commits_;  // guarded by commitMutex_
  bool commitStop_ = false;                        // guarded by commitMutex_
  std::thread committer_;
};

}  // namespace engine::http
