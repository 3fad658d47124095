#pragma once
// The engine log: three levels, each line written to standard error and kept in an
// in-memory sink that tests read. Safe to call from any thread.
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

struct LogEntry {
  LogLevel level;
  std::string text;
};

class Log {
 public:
  static void Info(std::string_view text);
  static void Warning(std::string_view text);
  static void Error(std::string_view text);
  static void Write(LogLevel level, std::string_view text);

  // In-memory sink (tests).
  static std::vector<LogEntry> Entries();
  static void ClearEntries();
  // True when some entry of the level contains `fragment`.
  static bool Contains(std::string_view fragment);
  static bool Contains(LogLevel level, std::string_view fragment);
  // Standard error output can be silenced (benchmarks); the sink always records.
  static void SetEchoToStderr(bool echo);

  // Outside text as it may appear in a log line: the text itself when it has at most
  // `limit` bytes, else its first bytes (cut at a UTF-8 character boundary) followed by
  // "... (N bytes)" with the whole length. Bytes that are not UTF-8 are written as
  // "\xNN" (valid UTF-8, Chinese texts included, stays as it is).
  static std::string Excerpt(std::string_view text, size_t limit = kExcerptBytes);
  static constexpr size_t kExcerptBytes = 1024;
};

}  // namespace engine
