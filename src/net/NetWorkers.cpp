/*
 * Runs one process-wide asio context on a set of worker threads. The first Context() call starts
 * them, and a work guard keeps them alive while idle. Shutdown drops the guard, waits a limited
 * time for pending operations, then joins the threads; a later Context() call starts a new set.
 */
#include "net/NetWorkers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/Settings.h"

namespace GameHost {

namespace {

struct Pool {
  asio::io_context context;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;
  std::mutex lock;  // guards work, threads and running
  std::condition_variable finished;
  size_t running = 0;
};

Pool& Instance() {
  // Leaking the pool means no destructor meets a still joinable thread at process exit, which
  // would terminate the program.
  static Pool* pool = new Pool;  // never freed: see Context()
  return *pool;
}

}  // namespace

asio::io_context& NetWorkers::Context() {
  Pool& p = Instance();
  std::lock_guard guard(p.lock);
  if (p.threads.empty()) {
    const auto count = engine::Settings::GetInt("netWorkerThreads");
    // A context that ran out of work or was stopped stays stopped, and run() would return at once
    // without this.
    p.context.restart();
    p.work.emplace(asio::make_work_guard(p.context));
    p.running = static_cast<size_t>(count);
    for (int64_t i = 0; i < count; ++i)
      p.threads.emplace_back([&p] {
        p.context.run();
        std::lock_guard g(p.lock);
        --p.running;
        p.finished.notify_all();
      });
  }
  return p.context;
}

void NetWorkers::Shutdown(int graceMs) {
  Pool& p = Instance();
  std::vector<std::thread> threads;
  {
    std::unique_lock guard(p.lock);
    if (p.threads.empty()) return;
    p.work.reset();
    // The wait releases the lock, which each worker needs to count itself out.
    if (!p.finished.wait_for(guard, std::chrono::milliseconds(graceMs), [&p] { return p.running == 0; })) {
      engine::Log::Warning("network workers stopped with socket operations still pending");
      // Makes run() return without waiting for the remaining operations.
      p.context.stop();
    }
    threads.swap(p.threads);
  }
  // Joined outside the lock, since a worker still takes it on its way out. A worker must not call
  // Shutdown, as it would join itself.
  for (auto& t : threads) t.join();
}

size_t NetWorkers::ThreadCount() {
  Pool& p = Instance();
  std::lock_guard guard(p.lock);
  return p.threads.size();
}

}  // namespace GameHost
