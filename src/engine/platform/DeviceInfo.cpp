/*
 * Serves the Java device-information class from the device profile. InstallJavaClass hands Install
 * to the registry, which runs it at once and again after each reset; the registered functions read
 * the profile at the time of the call, so a changed profile shows up in the next result.
 */
#include "engine/platform/DeviceInfo.h"

#include <cmath>
#include <limits>
#include <mutex>

#include <sys/statvfs.h>

#include "engine/platform/Application.h"
#include "engine/platform/DeviceProfile.h"
#include "engine/platform/Java.h"

namespace engine {

namespace {

using java::Args;
using java::JavaObject;
using java::JavaRegistry;
using java::Value;

// A profile number as a Java integer of type T (clamped to its range).
template <class T>
T ProfileInteger(const char* key, T fallback) {
  double v = DeviceProfile::GetNumber(key, static_cast<double>(fallback));
  if (std::isnan(v)) return fallback;
  // Clamping comes before the cast because converting an out-of-range double is undefined: 3e9 as
  // int32_t gives 2147483647.
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

int64_t FileSystemFreeMiB() {
  struct statvfs fs{};
  const std::string& path = Application::persistentDataPath();
  if (::statvfs(path.empty() ? "." : path.c_str(), &fs) != 0) return 0;
  // Blocks times block size, then shifted to MiB: 262144 free blocks of 4096 bytes give 1024.
  return static_cast<int64_t>(static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >> 20);
}

void Install() {
  JavaRegistry::RegisterConstructor(kDeviceInfoClass, [](JavaObject&, const Args&) {});
  JavaRegistry::RegisterMethod(kDeviceInfoClass, "GetWifiSrength", [](JavaObject&, const Args&) -> Value {
    return ProfileInteger<int32_t>("wifiStrength", 0);
  });
  JavaRegistry::RegisterMethod(kDeviceInfoClass, "GetBatteryLevelRatio", [](JavaObject&, const Args&) -> Value {
    return ProfileInteger<int32_t>("batteryLevel", 100);
  });
  JavaRegistry::RegisterMethod(kDeviceInfoClass, "GetFreeDiskSpace", [](JavaObject&, const Args&) -> Value {
    // A key that is present but holds no number gives 0, not the file system's value.
    if (!DeviceProfile::Has("freeDiskSpace")) return FileSystemFreeMiB();
    return ProfileInteger<int64_t>("freeDiskSpace", 0);
  });
  JavaRegistry::RegisterMethod(kDeviceInfoClass, "Destroy", [](JavaObject& self, const Args&) -> Value {
    self.SetField("destroyed", true);
    return {};
  });
}

}  // namespace

void DeviceInfo::InstallJavaClass() {
  static std::once_flag once;
  std::call_once(once, [] { JavaRegistry::AddInstaller(Install); });
}

}  // namespace engine
