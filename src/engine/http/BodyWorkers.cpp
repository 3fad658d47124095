/*
 * Runs posted jobs on a fixed set of threads and keeps a byte count that holds producers back.
 * Nothing here ties a job to its bytes, so callers must match each Reserve with a Release of the
 * same size.
 */
#include "engine/http/BodyWorkers.h"

#include <utility>

namespace engine::http {

BodyWorkers::BodyWorkers(int threads, size_t maxBacklogBytes) : maxBacklog_(maxBacklogBytes) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

BodyWorkers::~BodyWorkers() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void BodyWorkers::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void BodyWorkers::Reserve(size_t bytes) {
  std::unique_lock lock(mutex_);
  // One chunk always goes: a chunk larger than the bound cannot wait for room.
  room_.wait(lock, [&] { return backlog_ == 0 || backlog_ + bytes <= maxBacklog_; });
  // With a bound of 100 and a backlog of 80, a request for 30 waits until the backlog is 70 or
  // less.
  backlog_ += bytes;
}

void BodyWorkers::Release(size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    backlog_ -= bytes;
  }
  room_.notify_all();
}

void BodyWorkers::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing left
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without the lock, so other workers can take jobs meanwhile.
    job();
  }
}

}  // namespace engine::http
