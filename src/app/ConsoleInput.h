#pragma once
// --console: reads lines from a file descriptor (standard input) on a thread of its own,
// so a frame never waits on the terminal, and hands them to the game thread, which
// passes each to the debug console. A line longer than the console's command limit is
// dropped (reported on standard error) without being held whole; at most
// kMaxWaitingLines wait for the game thread, beyond that the reading pauses.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace app {

class ConsoleInput {
 public:
  static constexpr size_t kMaxWaitingLines = 256;

  ConsoleInput(int fd, size_t maxLineBytes);
  ~ConsoleInput();
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;

  // The lines read since the last call, oldest first (game thread).
  std::vector<std::string> TakeLines();

 private:
  void ReadLoop();
  void Finish(std::string& line, bool& tooLong);

  const int fd_;
  const size_t maxLineBytes_;
  std::mutex mutex_;
  std::condition_variable space_;
  std::deque<std::string> lines_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace app
