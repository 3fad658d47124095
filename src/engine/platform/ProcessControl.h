#pragma once
// Restarting the process, and the Java-side classes an Android activity restart goes
// through. The restart runs the executable again, in place, with the arguments it was
// started with; tests replace it with a handler of their own.
//
// Java classes (android platform), each call recorded by the Java-side substitute:
//   activity "getPackageManager"                  a package manager
//   package manager "getLaunchIntentForPackage"   (package) the launch intent of this
//                                                 application's package, null for another
//   "android.content.Intent" "setFlags"           (flags) kept in the intent's "flags"
//   activity "startActivity" (intent), "finish"   kept in the activity's "startedIntent"
//                                                 and "finishing" fields
//   "android.os.Process" static "myPid"           this process's id
//   "android.os.Process" static "killProcess"     (pid) of this process: a restart when the
//                                                 started intent is this package's launch
//                                                 intent with NEW_TASK and CLEAR_TASK set,
//                                                 otherwise the application quits (exit 0);
//                                                 other ids: nothing
#include <functional>

namespace engine {

class ProcessControl {
 public:
  static constexpr int kFlagActivityNewTask = 0x10000000;
  static constexpr int kFlagActivityClearTask = 0x8000;

  using RestartHandler = std::function<void()>;
  // For tests: what Restart runs instead of running the executable again (nullptr, or an
  // engine reset, brings back the default). Nothing in the host sets it.
  static void SetRestartHandler(RestartHandler handler);
  // Runs the restart handler. The default does not return on success; it throws
  // std::runtime_error when the executable cannot be run again.
  static void Restart();
  // Adds the Java classes above to the Java-side substitute (once; kept across resets).
  static void InstallJavaClasses();
};

}  // namespace engine
