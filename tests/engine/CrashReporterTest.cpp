#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/platform/Application.h"
#include "engine/platform/CrashReporter.h"

using namespace engine;

#ifdef __SANITIZE_ADDRESS__
// The address sanitizer keeps SIGSEGV for itself unless told to let programs install
// their own handler, as the crash reporter does.
extern "C" const char* __asan_default_options() { return "allow_user_segv_handler=1"; }
#endif

namespace {

class CrashReporterTest : public enginetest::EngineTest {
 protected:
  // Runs `crash` in a child process with the reporter enabled; returns the signal that
  // ended the child (0 if it exited).
  int CrashInChild(const std::function<void()>& crash) {
    pid_t pid = fork();
    if (pid == 0) {
      Application::SetPersistentDataPath(dir.path().string());
      CrashReporter::SetDebugMode(false);
      CrashReporter::Init("test-app-id");
      CrashReporter::EnableExceptionHandler();
      crash();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

  std::vector<std::string> Reports() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir.path() / "crashes", ec)) {
      std::ifstream in(e.path());
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      EXPECT_EQ(e.path().filename().string().rfind("crash-", 0), 0u);
    }
    return out;
  }

  enginetest::TempDir dir;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A real invalid access, hidden from the sanitizers so the signal handler sees it.
[[gnu::noinline]] __attribute__((no_sanitize("address", "undefined"))) void Segfault() {
  static volatile uintptr_t address = 16;  // opaque to the optimiser
  volatile int* p = reinterpret_cast<volatile int*>(address);
  *p = 1;
}

}  // namespace

TEST_F(CrashReporterTest, FatalSignalWritesOneReport) {
  EXPECT_EQ(CrashInChild(Segfault), SIGSEGV);
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(Has(reports[0], "app: test-app-id")) << reports[0];
  EXPECT_TRUE(Has(reports[0], "signal: SIGSEGV (11)")) << reports[0];
  EXPECT_TRUE(Has(reports[0], "fault address: 0x10")) << reports[0];
  EXPECT_TRUE(Has(reports[0], " UTC\n")) << reports[0];
  EXPECT_TRUE(Has(reports[0], "backtrace:\n")) << reports[0];
  EXPECT_GT(std::count(reports[0].begin(), reports[0].end(), '\n'), 7);  // some frames
}

TEST_F(CrashReporterTest, RaisedSignalsAreNamed) {
  struct Case {
    int sig;
    const char* name;
  };
  for (Case c : {Case{SIGFPE, "SIGFPE"}, Case{SIGBUS, "SIGBUS"}}) {
    std::filesystem::remove_all(dir.path() / "crashes");
    EXPECT_EQ(CrashInChild([&] { raise(c.sig); }), c.sig);
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u) << c.name;
    EXPECT_TRUE(Has(reports[0], std::string("signal: ") + c.name)) << reports[0];
  }
}

TEST_F(CrashReporterTest, UnhandledExceptionWritesOneReportThenAborts) {
  EXPECT_EQ(CrashInChild([] { std::thread([] { throw std::runtime_error("kaboom"); }).join(); }), SIGABRT);
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);  // abort() after the report adds no second one
  EXPECT_TRUE(Has(reports[0], "unhandled exception: std::runtime_error: kaboom")) << reports[0];
}

TEST_F(CrashReporterTest, NothingIsWrittenWithoutACrash) {
  EXPECT_EQ(CrashInChild([] {}), 0);
  EXPECT_TRUE(Reports().empty());
  EXPECT_FALSE(CrashReporter::isEnabled());  // the parent never enabled it
}
