#pragma once
// Crash reports: once enabled, an unhandled C++ exception (std::terminate) or a fatal
// signal (SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS) writes a short report into
// <persistentDataPath>/crashes/crash-<unix time>-<pid>.txt: application id, what
// happened, the time (UTC) and a backtrace. The process then ends as it would have
// without the reporter (default signal action). In debug mode the report is also
// written to standard error.
#include <string>

namespace engine {

class CrashReporter {
 public:
  static void SetDebugMode(bool on);
  static void Init(const std::string& appId);
  // Installs the handlers; the report folder is fixed at this call.
  static void EnableExceptionHandler();
  // Restores the handlers that were there before (tests, shutdown).
  static void DisableExceptionHandler();
  static bool isEnabled();
  // Called first when a crash is reported, before the report (null: none): a file writer
  // saves what it still holds. It must not allocate or wait.
  static void SetCrashFlush(void (*flush)());
  static std::string ReportDirectory();
};

}  // namespace engine
