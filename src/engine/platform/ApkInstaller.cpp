/*
 * Stands in for a package installer by recording the requested paths instead of installing
 * anything. EnsureApkInstaller hands Install to the Java registry once; Install empties the list
 * and registers the method that appends to it. InstalledPackages returns a copy, and g_mutex
 * guards each access to the list.
 */
#include "engine/platform/ApkInstaller.h"

#include <mutex>

#include "engine/base/Log.h"
#include "engine/platform/Java.h"
#include "engine/base/ProcessState.h"

namespace engine::java {

namespace {

std::mutex g_mutex;

struct InstallRequests {
  std::vector<std::string> paths;
};
std::vector<std::string>& Requests() { return ProcessState::Get<InstallRequests>().paths; }

void Install() {
  {
    // The block releases the lock before the registry is called.
    std::lock_guard lock(g_mutex);
    Requests().clear();
  }
  JavaRegistry::RegisterStaticMethod(kApkInstallerClass, "InstallApk", [](const Args& args) -> Value {
    // A missing argument and one that is not a string both give null here and throw below.
    const std::string* path = args.empty() ? nullptr : std::get_if<std::string>(&args[0]);
    if (!path) throw JavaException("java.lang.IllegalArgumentException: InstallApk needs a path");
    Log::Info("InstallApk: " + Log::Excerpt(*path));
    std::lock_guard lock(g_mutex);
    Requests().push_back(*path);
    return true;
  });
}

}  // namespace

void EnsureApkInstaller() {
  static std::once_flag once;
  std::call_once(once, [] { JavaRegistry::AddInstaller(Install); });
}

std::vector<std::string> InstalledPackages() {
  std::lock_guard lock(g_mutex);
  return Requests();
}

}  // namespace engine::java
