#include "engine/http/HttpClient.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>

#include "engine/http/Transfer.h"

#include <sys/stat.h>
#include <unistd.h>
#include "engine/base/ProcessState.h"

namespace engine::http {


namespace {
// Set once the client is destroyed at process exit: a request released later (by an
// object destroyed after it) has nothing left to cancel.
std::atomic<bool> clientGone{false};
}  // namespace

HttpClient& HttpClient::Instance() { return ProcessState::Get<Kept<HttpClient>>().value; }

bool HttpClient::Gone() { return clientGone.load(); }

namespace {
constexpr int kBodyThreads = 3;
constexpr size_t kMaxBodyBacklogBytes = 32u << 20;
}  // namespace

HttpClient::HttpClient() : bodyWorkers_(kBodyThreads, kMaxBodyBacklogBytes) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  if (!multi_) throw std::runtime_error("could not create the HTTP transfer set");
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  thread_ = std::thread([this] { Run(); });
  committer_ = std::thread([this] { CommitLoop(); });
}

HttpClient::~HttpClient() {
  clientGone = true;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  curl_multi_wakeup(multi_);
  thread_.join();
  {
    std::lock_guard lock(commitMutex_);
    commitStop_ = true;
  }
  commitReady_.notify_all();
  committer_.join();
  for (auto& [easy, transfer] : active_) {
    curl_multi_remove_handle(multi_, easy);
    transfer->Drop();
  }
  active_.clear();
  curl_multi_cleanup(multi_);
}

void HttpClient::Submit(std::shared_ptr<Transfer> transfer) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // One wake-up until the I/O thread has taken everything and is about to wait again:
    // a frame that starts thousands of requests hands them over as a batch.
    wake = !wakePending_;
    wakePending_ = true;
    incoming_.push_back(std::move(transfer));
    ++outstanding_;
  }
  if (wake) curl_multi_wakeup(multi_);
}

void HttpClient::Cancel(std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    cancels_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_);
}

size_t HttpClient::Outstanding() {
  std::lock_guard lock(mutex_);
  return outstanding_;
}

void HttpClient::Run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    TakeIncoming();
    StartWaiting();
    int running = 0;
    curl_multi_perform(multi_, &running);
    CollectFinished();
    StartWaiting();
    {
      // Work handed in meanwhile is taken at once; only an empty hand-over waits.
      std::lock_guard lock(mutex_);
      if (!incoming_.empty() || !cancels_.empty() || std::exchange(slotsFreed_, false)) continue;
      wakePending_ = false;
    }
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

void HttpClient::TakeIncoming() {
  std::vector<std::shared_ptr<Transfer>> incoming, cancels;
  {
    std::lock_guard lock(mutex_);
    incoming.swap(incoming_);
    cancels.swap(cancels_);
  }
  for (auto& t : incoming) waiting_.push_back(std::move(t));
  size_t dropped = 0;
  for (auto& t : cancels) {
    if (CURL* easy = t->easy(); easy && active_.count(easy)) {
      std::shared_ptr<Transfer> gone = Detach(easy);
      gone->ReleaseSlot();
      gone->Drop();
      ++dropped;
    }
  }
  // Cancelled before they started.
  const size_t before = waiting_.size();
  std::erase_if(waiting_, [](const std::shared_ptr<Transfer>& t) {
    if (!t->cancelled()) return false;
    t->ReleaseSlot();
    t->Drop();
    return true;
  });
  dropped += before - waiting_.size();
  if (dropped) {
    std::lock_guard lock(mutex_);
    outstanding_ -= dropped;
  }
}

// In order, up to the client's limit; a transfer whose group is full keeps its place
// and the ones behind it may start.
void HttpClient::StartWaiting() {
  size_t ended = 0;
  for (auto it = waiting_.begin();
       it != waiting_.end() && active_.size() < static_cast<size_t>(std::max<int64_t>(1, (*it)->limits.maxTransfers));) {
    if (!(*it)->cancelled() && !(*it)->TakeSlot()) {
      ++it;
      continue;
    }
    std::shared_ptr<Transfer> t = std::move(*it);
    it = waiting_.erase(it);
    if (t->cancelled()) {
      t->ReleaseSlot();
      t->Drop();
      ++ended;
      continue;
    }
    t->bodyWorkers = &bodyWorkers_;
    if (!t->Begin()) {  // failed: its slot stays for the next attempt
      t->Drop();
      ++ended;
      continue;
    }
    if (curl_multi_add_handle(multi_, t->easy()) != CURLM_OK) {
      t->Finish(CURLE_FAILED_INIT);
      ++ended;
      continue;
    }
    active_.emplace(t->easy(), std::move(t));
  }
  if (ended) {
    std::lock_guard lock(mutex_);
    outstanding_ -= ended;
  }
}

void HttpClient::CollectFinished() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode code = msg->data.result;
    if (!active_.count(easy)) continue;
    std::shared_ptr<Transfer> t = Detach(easy);
    const bool commit = t->Finish(code);
    t->ReleaseHandle();
    if (commit) {
      {
        std::lock_guard lock(commitMutex_);
        commits_.push_back(std::move(t));
      }
      commitReady_.notify_one();
      continue;
    }
    if (t->result == WebResult::Success || t->cancelled()) t->ReleaseSlot();
    Committed();
  }
}

void HttpClient::Committed(bool slotFreed) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    --outstanding_;
    if (slotFreed) {
      // The I/O thread starts the group's next transfer without waiting for other work.
      slotsFreed_ = true;
      wake = !wakePending_;
      wakePending_ = true;
    }
  }
  if (wake) curl_multi_wakeup(multi_);
}

void HttpClient::CommitLoop() {
  for (;;) {
    std::deque<std::shared_ptr<Transfer>> group;
    {
      std::unique_lock lock(commitMutex_);
      commitReady_.wait(lock, [this] { return commitStop_ || !commits_.empty(); });
      if (commits_.empty()) return;
      group.swap(commits_);
    }
    // Several files: one sync of their file system (they all lie beside their targets,
    // usually on one); where that fails or spans file systems, each is flushed itself.
    for (const auto& t : group) t->AwaitBody();  // every byte written before the sync
    bool synced = false;
    if (group.size() > 1) {
      struct stat first {};
      synced = ::fstat(group.front()->file(), &first) == 0 && ::syncfs(group.front()->file()) == 0;
      for (const auto& t : group) {
        struct stat s {};
        if (!synced || ::fstat(t->file(), &s) != 0 || s.st_dev != first.st_dev) synced = false;
      }
    }
    for (auto& t : group) {
      t->Commit(synced);
      Committed((t->result == WebResult::Success || t->cancelled()) && t->ReleaseSlot());
    }
  }
}

std::shared_ptr<Transfer> HttpClient::Detach(CURL* easy) {
  curl_multi_remove_handle(multi_, easy);
  auto it = active_.find(easy);
  std::shared_ptr<Transfer> t = std::move(it->second);
  active_.erase(it);
  return t;
}

}  // namespace engine::http
