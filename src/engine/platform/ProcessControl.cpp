#include "engine/platform/ProcessControl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/platform/Application.h"
#include "engine/platform/Java.h"
#include "engine/base/Log.h"
#include "engine/base/ProcessState.h"
#include "engine/platform/PlayerPrefs.h"

namespace engine {

namespace {

using java::Args;
using java::JavaObject;
using java::JavaRef;
using java::JavaRegistry;
using java::Value;

constexpr const char* kPackageManagerClass = "android.content.pm.PackageManager";
constexpr const char* kIntentClass = "android.content.Intent";
constexpr const char* kProcessClass = "android.os.Process";

// A test's stand-in for the restart; an engine reset brings back the default.
struct RestartStandIn {
  ProcessControl::RestartHandler handler;
};
ProcessControl::RestartHandler& Handler() { return ProcessState::Get<RestartStandIn>().handler; }

// Runs /proc/self/exe again with the arguments of /proc/self/cmdline.
void RunAgain() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t start = 0; start < line.size();) {
    size_t end = line.find('\0', start);
    if (end == std::string::npos) end = line.size();
    args.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  if (args.empty()) throw std::runtime_error("restart: the command line of this process cannot be read");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  PlayerPrefs::Close();
  std::fflush(nullptr);
  ::execv("/proc/self/exe", argv.data());
  throw std::runtime_error(std::string("restart: the executable could not be run again: ") + std::strerror(errno));
}

std::string TextArg(const Args& args, size_t i) {
  return i < args.size() && std::holds_alternative<std::string>(args[i]) ? std::get<std::string>(args[i]) : "";
}

int IntArg(const Args& args, size_t i) {
  if (i < args.size()) {
    if (auto v = std::get_if<int32_t>(&args[i])) return *v;
    if (auto v = std::get_if<int64_t>(&args[i])) return static_cast<int>(*v);
  }
  throw java::JavaException("java.lang.IllegalArgumentException: an int argument is needed");
}

// True when the activity started this package's launch intent as a new, cleared task.
bool RelaunchRequested() {
  JavaRef activity = JavaRegistry::CurrentActivity();
  Value started = activity->GetField("startedIntent");
  auto intent = std::get_if<JavaRef>(&started);
  if (!intent || !*intent) return false;
  Value flags = (*intent)->GetField("flags");
  auto f = std::get_if<int32_t>(&flags);
  constexpr int kNeeded = ProcessControl::kFlagActivityNewTask | ProcessControl::kFlagActivityClearTask;
  return f && (*f & kNeeded) == kNeeded && (*intent)->GetField("package") == Value(Application::identifier());
}

void Install() {
  JavaRegistry::RegisterMethod(java::kActivityClass, "getPackageManager", [](JavaObject&, const Args&) -> Value {
    return std::make_shared<JavaObject>(kPackageManagerClass);
  });
  JavaRegistry::RegisterMethod(kPackageManagerClass, "getLaunchIntentForPackage",
                               [](JavaObject&, const Args& args) -> Value {
                                 std::string package = TextArg(args, 0);
                                 if (package != Application::identifier()) return {};
                                 auto intent = std::make_shared<JavaObject>(kIntentClass);
                                 intent->SetField("package", package);
                                 intent->SetField("flags", int32_t{0});
                                 return intent;
                               });
  // Java returns the intent itself; callers here do not use the result.
  JavaRegistry::RegisterMethod(kIntentClass, "setFlags", [](JavaObject& self, const Args& args) -> Value {
    self.SetField("flags", int32_t{IntArg(args, 0)});
    return {};
  });
  JavaRegistry::RegisterMethod(java::kActivityClass, "startActivity", [](JavaObject& self, const Args& args) -> Value {
    if (args.empty() || !std::holds_alternative<JavaRef>(args[0]) || !std::get<JavaRef>(args[0]))
      throw java::JavaException("java.lang.NullPointerException: startActivity without an intent");
    self.SetField("startedIntent", args[0]);
    return {};
  });
  JavaRegistry::RegisterMethod(java::kActivityClass, "finish", [](JavaObject& self, const Args&) -> Value {
    self.SetField("finishing", true);
    return {};
  });
  JavaRegistry::RegisterStaticMethod(kProcessClass, "myPid",
                                     [](const Args&) -> Value { return static_cast<int32_t>(::getpid()); });
  JavaRegistry::RegisterStaticMethod(kProcessClass, "killProcess", [](const Args& args) -> Value {
    if (IntArg(args, 0) != static_cast<int>(::getpid())) return {};
    if (RelaunchRequested())
      ProcessControl::Restart();
    else
      Application::Quit(0);
    return {};
  });
}

}  // namespace

void ProcessControl::SetRestartHandler(RestartHandler handler) { Handler() = std::move(handler); }

void ProcessControl::Restart() {
  Log::Info("Restarting the application");
  if (Handler())
    Handler()();
  else
    RunAgain();
}

void ProcessControl::InstallJavaClasses() {
  static std::once_flag once;
  std::call_once(once, [] { JavaRegistry::AddInstaller(Install); });
}

}  // namespace engine
