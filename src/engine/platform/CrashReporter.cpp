/*
 * Turns a fatal signal or an unhandled C++ exception into a text report, after which the process
 * ends. EnableExceptionHandler prepares what the handlers need and installs OnSignal and
 * OnTerminate; whichever is entered first takes g_reporting, runs the flush hook, builds the cause
 * line and passes it to WriteReport. Init, SetDebugMode and SetCrashFlush store values in globals
 * that the handlers read later, so they count for crashes after the call. DisableExceptionHandler
 * puts back what was saved on installation.
 */
#include "engine/platform/CrashReporter.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>

#include "engine/platform/Application.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace engine {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};
// Parallel to kSignals: OnSignal takes the name at the index where it finds the signal, so both
// arrays must keep the same order.
constexpr const char* kSignalNames[] = {"SIGSEGV", "SIGABRT", "SIGFPE", "SIGILL", "SIGBUS"};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr int kMaxFrames = 64;

// Everything the signal handler reads is prepared beforehand in these buffers; the
// handler itself only formats integers and calls write(2).
char g_appId[256] = "(not initialised)";
char g_dir[2048] = "";
volatile sig_atomic_t g_debug = 0;
std::atomic<bool> g_enabled{false};
// Counts entries into the handlers. Only the caller that gets 0 from fetch_add writes a report, so
// a crash inside the flush hook or the report does not start another.
std::atomic<int> g_reporting{0};
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previousTerminate = nullptr;
void* g_altStack = nullptr;

// --- async-signal-safe formatting ---------------------------------------------------

struct Out {
  // Text past the capacity is dropped and no terminator is added, so len may equal the size of
  // buf, and whoever needs a C string has to terminate it.
  char buf[4096];
  size_t len = 0;
  void Add(const char* s) {
    while (*s && len < sizeof(buf)) buf[len++] = *s++;
  }
  void AddUnsigned(unsigned long long v, int minDigits = 1, int base = 10) {
    char tmp[32];
    // Digits come out lowest first, so they are collected in tmp and copied backwards: 7 with
    // minDigits 2 is stored as "70" and comes out as "07". The do loop makes 0 print one digit.
    int n = 0;
    do {
      tmp[n++] = "0123456789abcdef"[v % base];
      v /= base;
    } while (v && n < 32);
    while (n < minDigits && n < 32) tmp[n++] = '0';
    while (n > 0 && len < sizeof(buf)) buf[len++] = tmp[--n];
  }
};

void WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n <= 0) return;
    data += n;
    len -= static_cast<size_t>(n);
  }
}

// UTC date and time from unix seconds (days-to-civil arithmetic, no library calls).
void AddUtc(Out& out, long long t) {
  long long days = t / 86400, secs = t % 86400;
  // Division truncates towards zero, so a time before 1970 leaves a negative rest: -1 gives day 0
  // and -1 s, corrected to day -1 and 86399 s, which is 23:59:59.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  // Moves day 0 to 1 March of year 0, so that a leap day is the last day of the counted year. An
  // era is 400 years, or 146097 days.
  days += 719468;
  long long era = (days >= 0 ? days : days - 146096) / 146097;
  long long doe = days - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // mp counts months from March (0) to February (11). For 951782400 s the shifted day is 730484,
  // which gives era 4, doe 146096, yoe 399 and doy 365, so mp is 11, d 29 and m 2; y then goes
  // from 1999 to 2000, and the date is 2000-02-29.
  long long y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  out.AddUnsigned(static_cast<unsigned long long>(y), 4);
  out.Add("-");
  out.AddUnsigned(static_cast<unsigned long long>(m), 2);
  out.Add("-");
  out.AddUnsigned(static_cast<unsigned long long>(d), 2);
  out.Add(" ");
  out.AddUnsigned(static_cast<unsigned long long>(secs / 3600), 2);
  out.Add(":");
  out.AddUnsigned(static_cast<unsigned long long>(secs / 60 % 60), 2);
  out.Add(":");
  out.AddUnsigned(static_cast<unsigned long long>(secs % 60), 2);
  out.Add(" UTC");
}

// Writes one report; `what` lines describe the cause. Safe inside a signal handler.
void WriteReport(const char* const* what, size_t whatCount) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  Out path;
  path.Add(g_dir);
  path.Add("/crash-");
  path.AddUnsigned(static_cast<unsigned long long>(now.tv_sec));
  path.Add("-");
  path.AddUnsigned(static_cast<unsigned long long>(getpid()));
  path.Add(".txt");
  if (path.len >= sizeof(path.buf)) return;
  path.buf[path.len] = '\0';

  Out head;
  head.Add("GameHost crash report\napp: ");
  head.Add(g_appId);
  head.Add("\n");
  for (size_t i = 0; i < whatCount; ++i) head.Add(what[i]);
  head.Add("\ntime: ");
  AddUtc(head, static_cast<long long>(now.tv_sec));
  head.Add("\npid: ");
  head.AddUnsigned(static_cast<unsigned long long>(getpid()));
  head.Add("\nbacktrace:\n");

  void* frames[kMaxFrames];
  int count = backtrace(frames, kMaxFrames);
  // A failed open gives -1 as well and is skipped, so in debug mode standard error still gets the
  // report.
  int fds[2] = {open(path.buf, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), g_debug ? 2 : -1};
  for (int fd : fds) {
    if (fd < 0) continue;
    WriteAll(fd, head.buf, head.len);
    backtrace_symbols_fd(frames, count, fd);
  }
  if (fds[0] >= 0) close(fds[0]);
}

void RestoreSignals() {
  for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
}

std::atomic<void (*)()> g_crashFlush{nullptr};

void RunCrashFlush() {
  if (auto flush = g_crashFlush.load()) flush();
}

void OnSignal(int sig, siginfo_t* info, void*) {
  if (g_reporting.fetch_add(1) == 0) {
    RunCrashFlush();
    const char* name = "signal";
    for (size_t i = 0; i < kSignalCount; ++i)
      if (kSignals[i] == sig) name = kSignalNames[i];
    Out line;
    line.Add("signal: ");
    line.Add(name);
    line.Add(" (");
    line.AddUnsigned(static_cast<unsigned long long>(sig));
    line.Add(")");
    if (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) {
      line.Add("\nfault address: 0x");
      line.AddUnsigned(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 1, 16);
    }
    line.buf[line.len < sizeof(line.buf) ? line.len : sizeof(line.buf) - 1] = '\0';
    const char* what[] = {line.buf};
    WriteReport(what, 1);
  }
  // End the process the way the signal would have without us.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof(dfl));
  dfl.sa_handler = SIG_DFL;
  // The signal is blocked while its handler runs (no SA_NODEFER), so raise leaves it pending and
  // the default action follows when OnSignal returns.
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

void OnTerminate() {
  std::string type = "unknown", message;
  if (auto* t = abi::__cxa_current_exception_type()) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);
    type = status == 0 && demangled ? demangled : t->name();
    std::free(demangled);
    try {
      // Rethrowing is the way to reach what(); an exception not derived from std::exception leaves
      // the message empty, and the report names just its type.
      std::rethrow_exception(std::current_exception());
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
  } else {
    type = "none (std::terminate called without an exception)";
  }
  if (g_reporting.fetch_add(1) == 0) {
    RunCrashFlush();
    std::string line = "unhandled exception: " + type + (message.empty() ? "" : ": " + message);
    const char* what[] = {line.c_str()};
    WriteReport(what, 1);
  }
  // abort() must not produce a second report.
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

void CrashReporter::SetDebugMode(bool on) { g_debug = on ? 1 : 0; }

void CrashReporter::Init(const std::string& appId) {
  std::snprintf(g_appId, sizeof(g_appId), "%s", appId.c_str());
  if (g_debug) Log::Info(Format("CrashReporter initialised for {0}", appId));
}

std::string CrashReporter::ReportDirectory() {
  return (std::filesystem::path(Application::persistentDataPath()) / "crashes").string();
}

bool CrashReporter::isEnabled() { return g_enabled; }

void CrashReporter::SetCrashFlush(void (*flush)()) { g_crashFlush = flush; }

void CrashReporter::EnableExceptionHandler() {
  std::string dir = ReportDirectory();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) Log::Warning(Format("CrashReporter: cannot create {0}: {1}", dir, ec.message()));
  std::snprintf(g_dir, sizeof(g_dir), "%s", dir.c_str());
  // Installing twice would store OnSignal itself in g_previous and lose the original actions.
  if (g_enabled.exchange(true)) return;  // handlers already in place; only the folder moved

  // backtrace() loads its unwinder on first use; do that now, not inside a handler.
  void* warm[2];
  backtrace(warm, 2);
  // Own stack for the handlers, so a stack overflow can still be reported.
  if (!g_altStack) {
    size_t size = 64 * 1024;
    // Allocated once and never freed, since the address stays registered with the system after the
    // handlers are removed.
    g_altStack = std::malloc(size);
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = size;
    sigaltstack(&ss, nullptr);
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = OnSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
  g_previousTerminate = std::set_terminate(OnTerminate);
  g_reporting = 0;
  if (g_debug) Log::Info(Format("CrashReporter: reports go to {0}", dir));
}

void CrashReporter::DisableExceptionHandler() {
  // Without a preceding enable g_previous holds no saved actions, so there is nothing to put back.
  if (!g_enabled.exchange(false)) return;
  RestoreSignals();
  std::set_terminate(g_previousTerminate);
}

}  // namespace engine
