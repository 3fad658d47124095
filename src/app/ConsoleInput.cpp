/*
 * Splits the bytes of a descriptor into lines on a reader thread and queues them for another
 * thread to collect. ReadLoop gathers bytes, Finish ends each line and queues it, and TakeLines
 * empties the queue. The queue is guarded by mutex_, and space_ wakes a reader that waits in
 * Finish for room.
 */
#include "app/ConsoleInput.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace app {

// reader_ is the last member, so the mutex, the queue and stop_ exist before the thread touches
// them.
ConsoleInput::ConsoleInput(int fd, size_t maxLineBytes)
    : fd_(fd), maxLineBytes_(maxLineBytes), reader_([this] { ReadLoop(); }) {}

ConsoleInput::~ConsoleInput() {
  {
    std::lock_guard lock(mutex_);  // a reader about to wait for space sees it
    stop_ = true;
  }
  space_.notify_all();
  reader_.join();
}

std::vector<std::string> ConsoleInput::TakeLines() {
  std::vector<std::string> out;
  {
    std::lock_guard lock(mutex_);
    out.assign(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
    lines_.clear();
  }
  space_.notify_all();
  return out;
}

void ConsoleInput::Finish(std::string& line, bool& tooLong) {
  if (tooLong) {
    std::fprintf(stderr, "gamehost: console line longer than %zu bytes ignored\n", maxLineBytes_);
  } else {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::unique_lock lock(mutex_);
    // Waiting here also halts the reads, so input beyond a full queue stays in the descriptor.
    space_.wait(lock, [this] { return stop_ || lines_.size() < kMaxWaitingLines; });
    if (!stop_) lines_.push_back(std::move(line));
  }
  line.clear();
  tooLong = false;
}

void ConsoleInput::ReadLoop() {
  std::string line;
  bool tooLong = false;
  char buf[4096];
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);  // wakes up to see stop_
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // end of input (or an error): the last unterminated line still counts
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        Finish(line, tooLong);
      } else if (!tooLong) {
        line += buf[i];
        if (line.size() > maxLineBytes_) {
          tooLong = true;
          // The swap releases the memory that clear() would keep; the line's remaining bytes are
          // skipped up to its newline.
          std::string().swap(line);
        }
      }
    }
  }
  if (!line.empty() || tooLong) Finish(line, tooLong);
}

}  // namespace app
