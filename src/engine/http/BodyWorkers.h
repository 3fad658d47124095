#pragma once
// Threads that write downloaded bodies to their files and hash them, so that the I/O
// thread only receives: with a hundred transfers in flight, hashing and writing on the
// I/O thread made it the bottleneck of a content update. Each transfer's chunks are
// handled in order by one worker at a time (Transfer drains its own chunk list). The
// bytes handed over and not yet written are bounded: past the bound, the hand-over waits
// for the workers (which never wait for the I/O thread).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::http {

class BodyWorkers {
 public:
  explicit BodyWorkers(int threads, size_t maxBacklogBytes);
  // Runs every job posted before it returns.
  ~BodyWorkers();
  BodyWorkers(const BodyWorkers&) = delete;
  BodyWorkers& operator=(const BodyWorkers&) = delete;

  void Post(std::function<void()> job);
  // Counts `bytes` handed over; waits while the backlog is over its bound.
  void Reserve(size_t bytes);
  // The workers are done with `bytes`.
  void Release(size_t bytes);

 private:
  void Work();
  std::mutex mutex_;
  std::condition_variable wake_, room_;
  std::deque<std::function<void()>> jobs_;
  size_t backlog_ = 0;
  const size_t maxBacklog_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace engine::http
