#pragma once
// --frame-times FILE: one line per frame, "START_NS WORK_US" (START on the steady clock,
// which other processes of this machine read too, WORK the frame's time without the
// pacing sleep), so a measurement can pick the frames of a stretch of the run.
//
// The file must be a regular file: it is opened without blocking (a FIFO without a reader
// would hold the start forever) and refused when it is a FIFO, a device or a socket. Each
// frame's line is written at the end of that frame; a write that fails (a full disk, a
// file size limit) is reported once and ends the run with exit code 1, since the lines
// after it would be lost.
#include <chrono>
#include <string>

namespace app {

class FrameTimesFile {
 public:
  static constexpr int kWriteFailedExitCode = 1;

  // Opens (creates or empties) the file; throws std::runtime_error with a one-line reason.
  explicit FrameTimesFile(const std::string& path);
  ~FrameTimesFile();
  FrameTimesFile(const FrameTimesFile&) = delete;
  FrameTimesFile& operator=(const FrameTimesFile&) = delete;

  // Writes one frame's line; false (after reporting on standard error) when it failed.
  bool Write(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::duration work);
  // Closes the file; false (reported) when the close failed or an earlier write did.
  bool Close();

 private:
  bool Fail(int error);

  std::string path_;
  int fd_ = -1;
  bool failed_ = false;
};

}  // namespace app
