/*
 * Checks restarting and quitting the application. On Android a restart is a chain of Java calls,
 * which the registry records and a restart handler ends by counting instead of replacing the
 * process. One pair of tests uses the default restart for real: the parent test starts this
 * program again as a child, and the child restarts itself, with a marker file carrying its state
 * from one run to the next.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UtilTestFiles.h"
#include "engine/platform/Application.h"
#include "engine/Engine.h"
#include "engine/platform/Java.h"
#include "engine/base/Log.h"
#include "engine/platform/ProcessControl.h"
#include "util/Util.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace GameHost {
namespace {

using engine::java::JavaRegistry;

class UtilRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    engine::Log::ClearEntries();
    // Without a handler a restart would start the test program anew in the middle of a test.
    engine::ProcessControl::SetRestartHandler([this] { ++restarts_; });
  }
  void TearDown() override {
    // The handler captures this, so it must be gone before the fixture object is.
    engine::ProcessControl::SetRestartHandler(nullptr);
    engine::Engine::Reset();
  }
  int restarts_ = 0;
};

TEST_F(UtilRestartTest, DesktopDoesNothing) {
  engine::Application::SetPlatform(engine::RuntimePlatform::Desktop);
  JavaRegistry::ClearCalls();
  Util::ResartApp();
  EXPECT_TRUE(JavaRegistry::Calls().empty());
  EXPECT_FALSE(engine::Log::Contains(" ResartApp"));
  EXPECT_EQ(restarts_, 0);
}

TEST_F(UtilRestartTest, AndroidRelaunchesThroughTheActivity) {
  engine::Application::SetPlatform(engine::RuntimePlatform::Android);
  // Empties the record so that the list compared below starts with the calls made by ResartApp.
  JavaRegistry::ClearCalls();
  Util::ResartApp();
  EXPECT_EQ(restarts_, 1);
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Info, " ResartApp"));
  std::vector<std::string> members;
  // Flattens a call to its member name followed by its arguments, so that one comparison covers
  // names, arguments and order.
  for (const auto& call : JavaRegistry::Calls()) {
    std::string line = call.member;
    for (const auto& a : call.args) line += " " + a;
    members.push_back(line);
  }
  const std::vector<std::string> expected = {
      "currentActivity",
      "getPackageManager",
      "getLaunchIntentForPackage \"" + engine::Application::identifier() + "\"",
      "setFlags 268468224",
      "startActivity <android.content.Intent>",
      "finish",
      "myPid",
      "killProcess " + std::to_string(::getpid()),
  };
  // The order matters: the new activity is started before the old one finishes, and the process
  // kills itself last because nothing can run after that.
  EXPECT_EQ(members, expected);
  EXPECT_EQ(JavaRegistry::OpenClassHandles(), 0);
  // The relaunch takes the place of a quit, so no quit may be requested as well.
  EXPECT_FALSE(engine::Engine::Instance().quitRequested());
}

TEST_F(UtilRestartTest, AFailingStepIsRaisedAfterTheRelease) {
  engine::Application::SetPlatform(engine::RuntimePlatform::Android);
  // The standard classes go in first, so that the method registered next replaces their finish.
  engine::ProcessControl::InstallJavaClasses();
  JavaRegistry::RegisterMethod(engine::java::kActivityClass, "finish",
                               [](engine::java::JavaObject&, const engine::java::Args&) -> engine::java::Value {
                                 throw engine::java::JavaException("java.lang.IllegalStateException: finish refused");
                               });
  try {
    Util::ResartApp();
    // Reached only if the exception was swallowed on its way out.
    FAIL() << "no error";
  } catch (const engine::java::JavaException& e) {
    EXPECT_STREQ(e.what(), "java.lang.IllegalStateException: finish refused");
  }
  // The class handles must be released although the chain broke off at finish.
  EXPECT_EQ(JavaRegistry::OpenClassHandles(), 0);
  // finish comes before killProcess, so the failure stops the restart from happening.
  EXPECT_EQ(restarts_, 0);
  EXPECT_FALSE(engine::Engine::Instance().quitRequested());
}

TEST_F(UtilRestartTest, KillWithoutRelaunchQuits) {
  engine::Application::SetPlatform(engine::RuntimePlatform::Android);
  engine::ProcessControl::InstallJavaClasses();
  engine::java::AndroidJavaClass process("android.os.Process");
  // The id of another process must have no effect on this one.
  process.CallStatic("killProcess", static_cast<int>(::getpid()) + 1);  // another process
  EXPECT_FALSE(engine::Engine::Instance().quitRequested());
  process.CallStatic("killProcess", static_cast<int>(::getpid()));
  // No activity was started beforehand, so killing the own process means a quit and not a restart.
  EXPECT_TRUE(engine::Engine::Instance().quitRequested());
  EXPECT_EQ(engine::Engine::Instance().exitCode(), 0);
  EXPECT_EQ(restarts_, 0);
}

TEST_F(UtilRestartTest, QuitGameEndsWithExitCodeZero) {
  Util::QuitGame();
  EXPECT_TRUE(engine::Engine::Instance().quitRequested());
  EXPECT_EQ(engine::Engine::Instance().exitCode(), 0);
}

// The default restart runs this program again with the same arguments. The child below
// restarts itself once: its first run leaves a marker, the second sees it and passes.
TEST(UtilRestartChild, RestartsItself) {
  // The variable is set by the parent test alone; in a normal run of the whole suite this test
  // skips itself.
  const char* marker = std::getenv("GH_RESTART_MARKER");
  if (!marker) GTEST_SKIP() << "runs only in the child process of RestartRunsTheSameCommandLine";
  std::ifstream seen(marker);
  std::string state;
  std::getline(seen, state);
  if (state == "first run") {
    // Second run: records success and returns, which ends the chain after one restart.
    std::ofstream(marker) << "restarted\n";
    return;
  }
  // Must be written before the restart, since the code after it does not run. The temporary stream
  // closes at the end of the statement, so the text is in the file by then.
  std::ofstream(marker) << "first run\n";
  engine::Application::SetPlatform(engine::RuntimePlatform::Android);
  Util::ResartApp();
  // A restart that works does not come back, so arriving here is the failure.
  FAIL() << "the restart returned";
}

TEST(UtilRestartProcess, RestartRunsTheSameCommandLine) {
  testing::ScratchDir dir;
  std::string marker = (dir.path() / "marker").string();
  std::string markerEnv = "GH_RESTART_MARKER=" + marker;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  // The array holds pointers into the strings, so markerEnv has to live until the spawn. The null
  // entry after it ends the list.
  env.push_back(markerEnv.data());
  env.push_back(nullptr);
  // The link leads to the running executable, so the child does not depend on the path or working
  // directory of the test run.
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=UtilRestartChild.*";
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the child's output and errors to /dev/null, so its test report does not mix with this
  // one.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Checks for a normal exit first, because the exit code has no meaning when a signal ended the
  // child.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Exit code 0 alone is not enough, since a skipped test also gives 0; the marker proves that the
  // second run took place.
  EXPECT_EQ(testing::ScratchDir::Read(marker), "restarted\n");
}

}  // namespace
}  // namespace GameHost
