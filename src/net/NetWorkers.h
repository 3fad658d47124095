#pragma once
// The worker threads of the server connection: one io_context run by a small pool
// of threads, started on first use and joined by Shutdown. Every connect, read and
// write of every socket client completes on one of these threads.
#include <cstddef>

#include <asio.hpp>

namespace GameHost {

class NetWorkers {
 public:
  // The io_context; starts the pool ("netWorkerThreads" threads, default 2) when it
  // is not running. The context itself lives until the process ends, so sockets that
  // outlive a Shutdown never point at a destroyed context.
  static asio::io_context& Context();
  // Lets pending completions finish and joins the threads. Completions that are
  // still pending after `graceMs` (an operation nobody closed) are abandoned.
  static void Shutdown(int graceMs = 5000);
  static size_t ThreadCount();
};

}  // namespace GameHost
