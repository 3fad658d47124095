#pragma once
// The per-frame profile file (`gamehost run --profile-out FILE`): JSON Lines, one object
// per frame:
//   {"frame":N,"time":S,"workMs":W,"Memory":{...},"Render":{...},"Scripts":{...}}
// with the engine time S in seconds, the frame's work time W (pacing sleep excluded) and
// every engine statistic and profiler counter by category and name (a float counter as
// its value). The game thread only formats the line; a writer thread writes it. At most
// kMaxPendingLines wait: past that the game thread waits for the writer, so memory stays
// bounded and no frame is dropped. Close (or the destructor) writes the rest; a crash
// (engine/platform/CrashReporter) writes the lines still waiting before its report.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Profiling {

class ProfileWriter {
 public:
  static constexpr size_t kMaxPendingLines = 4096;
  // The writer wakes for this many lines, or after kWakeInterval: not once per frame.
  static constexpr size_t kWakeLines = 64;
  static constexpr std::chrono::milliseconds kWakeInterval{100};
  static constexpr int kWriteFailedExitCode = 1;

  // Creates or empties the file (a regular file); throws std::runtime_error with a
  // one-line reason. Turns on the reading of every statistic's source each frame.
  explicit ProfileWriter(const std::string& path);
  ~ProfileWriter();
  ProfileWriter(const ProfileWriter&) = delete;
  ProfileWriter& operator=(const ProfileWriter&) = delete;

  // One frame's line, from the statistics of the frame that just ended.
  void WriteFrame(std::chrono::steady_clock::duration work);
  // Writes what waits and closes the file; false when a write or the close failed.
  bool Close();
  uint64_t FramesWritten() const { return frames_; }

  // Appends the line of the frame that just ended.
  void AppendFrameLine(std::string& line, uint64_t frame, std::chrono::steady_clock::duration work);

 private:
  void Run();
  static void FlushOnCrash();
  bool WriteAll(const std::string& text);

  std::string path_;
  std::vector<std::string> keys_;  // each statistic's name as a JSON string and ':'
  int fd_ = -1;
  uint64_t frames_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable space_;
  std::deque<std::string> pending_;
  // Written lines come back for reuse: the game thread allocates no line and the writer
  // frees none (a free on another thread contends for the allocator's arena).
  std::vector<std::string> spare_;
  bool closing_ = false;
  std::atomic<bool> writing_{false};  // a batch is out of the queue and being written
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace Profiling
