#include "engine/platform/UiThread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/base/Log.h"

namespace engine::java {

namespace {

class Worker {
 public:
  ~Worker() { Stop(); }

  void Post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    if (!thread_.joinable()) {
      stopping_ = false;
      thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_all();
  }

  void WaitIdle() {
    if (IsCurrent()) return;  // work waiting for itself would never return
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

  void Stop() {
    std::thread ending;
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) return;
      stopping_ = true;
      wake_.notify_all();
      ending = std::move(thread_);
    }
    if (ending.get_id() == std::this_thread::get_id()) {
      ending.detach();  // stopped from its own work: it ends after that work returns
      return;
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
    idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> queue_;
  std::thread thread_;
  std::thread::id threadId_;
  bool busy_ = false;
  bool stopping_ = false;
};

Worker& TheWorker() {
  static Worker worker;
  return worker;
}

}  // namespace

void UiThread::Post(std::function<void()> work) {
  if (work) TheWorker().Post(std::move(work));
}
void UiThread::WaitIdle() { TheWorker().WaitIdle(); }
void UiThread::Stop() { TheWorker().Stop(); }
bool UiThread::IsCurrent() { return TheWorker().IsCurrent(); }

}  // namespace engine::java
