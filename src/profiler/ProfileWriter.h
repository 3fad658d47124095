#pragma once
// The per-frame profile file (`gamehost run --profile-out FILE`): JSON Lines, one object
// per frame:
//   {"frame":N,"time":S,"workMs":W,"Memory":{...},"Render":{...},"Scripts":{...}}
// with the engine time S in seconds, the frame's work time W (pacing sleep excluded) and
// every engine statistic and profiler counter by category and name (a float counter as
// its value).
//
// The game thread only copies the frame's figures, a fixed-layout record (frame, times and
// every statistic's value by index), into a ring of kMaxPendingLines records; the writer
// thread formats the lines and writes them, woken per kWakeLines records or after
// kWakeInterval. A full ring makes the game thread wait for the writer, so memory stays
// bounded and no frame is dropped. Close (or the destructor) writes the rest; a crash
// (engine/platform/CrashReporter) writes the records still waiting before its report.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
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
  // The writer thread's nice value: it runs below the game thread.
  static constexpr int kWriterNice = 19;
  // A record has room for this many statistics at least (more make the ring wider).
  static constexpr size_t kMinColumns = 96;
  // The writer writes its text in pieces of about this size: small enough that its buffer
  // stays in the cache rather than streaming through the cache the game thread shares.
  static constexpr size_t kWriteBytes = 64 << 10;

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

 private:
  // A statistic as the writer thread formats it (copied from the game thread's table).
  struct Column {
    uint8_t category;
    std::string key;  // the name as a JSON string and ':'
    int32_t scale;
  };
  // The fixed head of a record; the statistics' values follow it in the ring.
  struct Head {
    uint64_t frame;
    double time;
    double workMs;
    uint32_t columns;  // how many values follow (the statistics known at that frame)
  };

  void Run();
  static void FlushOnCrash();
  bool WriteAll(const std::string& text);
  void AddColumns(size_t count);
  void Reserve(size_t columns);
  // Formats and writes the records first .. first+count-1 (writer side).
  bool WriteRecords(uint64_t first, size_t count);
  // Takes the columns added since the last batch (writer side, under mutex_).
  void TakeColumns();

  std::string path_;
  int fd_ = -1;
  uint64_t frames_ = 0;
  size_t knownColumns_ = 0;  // game thread: the statistics whose columns exist
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable space_;
  // Under mutex_: the columns.
  std::vector<Column> columns_;
  std::vector<Head> heads_;
  std::unique_ptr<int64_t[]> values_;  // kMaxPendingLines records of stride_ values
  size_t stride_ = 0;
  // The ring's filled part: the records [consumed_, produced_), counted from the start (a
  // record's slot is its number modulo kMaxPendingLines). Only the game thread adds records
  // and only the writer takes them, so a frame takes mutex_ only to wait for room or to wake
  // the writer, never to wait on a writer that the scheduler has put aside.
  std::atomic<uint64_t> produced_{0};
  std::atomic<uint64_t> consumed_{0};
  // Writer side: its copy of the columns, their order by category (the ids of each
  // category in turn, categoryEnd_ ending each), the lines of a batch.
  std::vector<Column> writerColumns_;
  std::vector<uint32_t> order_;
  size_t categoryEnd_[3] = {};
  std::string text_;
  bool closing_ = false;
  std::atomic<bool> writing_{false};  // a batch is being formatted and written
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace Profiling
