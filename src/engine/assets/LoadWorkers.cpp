#include "engine/assets/LoadWorkers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/Settings.h"
#include "engine/base/ProcessState.h"

namespace engine {

namespace {

class Pool {
 public:
  explicit Pool(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  // Wakes a sleeping worker only when every worker woken before is already running: a
  // running worker takes jobs until none is left, so a burst of posts costs a few wake-ups
  // rather than one each.
  void Post(std::function<void()> job, bool first) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (first) jobs_.push_front(std::move(job));
      else jobs_.push_back(std::move(job));
      if (sleeping_ > waking_) {
        ++waking_;
        wake = true;
      }
    }
    if (wake) wake_.notify_one();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        while (!stop_ && jobs_.empty()) {
          ++sleeping_;
          wake_.wait(lock);
          --sleeping_;
          if (waking_ > 0) --waking_;  // this worker runs now, woken or not
        }
        if (jobs_.empty()) return;  // stopping, and nothing left
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();  // a packaged task: exceptions go to its future
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stop_ = false;
  int sleeping_ = 0;  // workers waiting for a job
  int waking_ = 0;    // of those, the ones notified and not yet running
};

// Sized from the settings at its first job.
struct Workers {
  Pool pool{static_cast<int>(Settings::GetInt("assetLoadThreads"))};
};

}  // namespace

void LoadWorkers::Post(std::function<void()> job, bool first) {
  ProcessState::Get<Kept<Workers>>().value.pool.Post(std::move(job), first);
}

}  // namespace engine
