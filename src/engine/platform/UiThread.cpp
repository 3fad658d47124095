#include "engine/platform/UiThread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/base/Log.h"
#include "engine/base/ProcessState.h"

namespace engine::java {

namespace {

class Worker {
 public:
  ~Worker() { Stop(); }

  // One loop at most, ever: while a loop runs (also one that is stopping, which runs
  // what is queued before it ends) the work only joins its queue.
  void Post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    if (!running_) {
      // A loop that ended by itself (stopped from its own work) has left its loop; its
      // thread only returns, so joining it here is short.
      if (thread_.joinable()) thread_.join();
      stopping_ = false;
      running_ = true;
      thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_all();
  }

  void WaitIdle() {
    if (IsCurrent()) return;  // work waiting for itself would never return
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

  // Reset of the piece: the next Post starts the thread again.
  void Reset() { Stop(); }

  void Stop() {
    std::thread ending;
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) return;
      stopping_ = true;
      wake_.notify_all();
      // Stopped from its own work: the loop ends after that work (and what is queued)
      // has run; the thread is joined by the next Post or Stop.
      if (thread_.get_id() == std::this_thread::get_id()) return;
      ending = std::move(thread_);
    }
    ending.join();
  }

  bool IsCurrent() {
    std::lock_guard lock(mutex_);
    return threadId_ == std::this_thread::get_id();
  }

 private:
  void Loop() {
    {
      std::lock_guard lock(mutex_);
      threadId_ = std::this_thread::get_id();
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) break;  // stopping, and everything queued has run
      auto work = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      try {
        work();
      } catch (const std::exception& e) {
        Log::Warning(std::string("UI thread: uncaught exception: ") + e.what());
      } catch (...) {
        Log::Warning("UI thread: uncaught exception");
      }
      lock.lock();
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
    threadId_ = {};
    running_ = false;
    idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> queue_;
  std::thread thread_;
  std::thread::id threadId_;
  bool busy_ = false;
  bool stopping_ = false;
  bool running_ = false;  // a loop runs (from its start until it leaves its loop)
};

Worker& TheWorker() { return ProcessState::Get<Worker>(); }

}  // namespace

void UiThread::Post(std::function<void()> work) {
  if (work) TheWorker().Post(std::move(work));
}
void UiThread::WaitIdle() { TheWorker().WaitIdle(); }
void UiThread::Stop() { TheWorker().Stop(); }
bool UiThread::IsCurrent() { return TheWorker().IsCurrent(); }

}  // namespace engine::java
