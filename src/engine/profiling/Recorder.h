#pragma once
// A recorder of one named statistic (Statistics.h): while it runs it follows the
// statistic frame by frame; its last value is the statistic's value in the last frame
// completed since it started (0 before that). Stopped, it keeps the value of the last
// frame before the stop. Holds one frame (a capacity asked for is taken as 1).
#include <cstdint>
#include <string>

#include "engine/profiling/Statistics.h"

namespace engine::profiling {

class Recorder {
 public:
  // Starts at once when `start` (as the engine's own recorders do).
  Recorder(Category category, const std::string& name, int capacity = 1, bool start = true);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void Start();
  void Stop();
  // Stops and forgets the value; the recorder is of no further use.
  void Dispose();
  bool IsRunning() const { return running_; }
  int Capacity() const { return 1; }
  int64_t LastValue() const;

 private:
  StatId id_;
  bool running_ = false;
  bool disposed_ = false;
  uint64_t startFrame_ = 0;
  int64_t kept_ = 0;  // value at the stop
};

}  // namespace engine::profiling
