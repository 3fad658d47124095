#pragma once
// The Android side's package installer, in the headless engine: the Java class
// kApkInstallerClass with the static method "InstallApk"(path). It records the request
// (JavaRegistry::Calls, and InstalledPackages below), logs the path and returns true.
#include <string>
#include <vector>

namespace engine::java {

inline constexpr const char* kApkInstallerClass = "com.gamehost.engine.ApkInstaller";

// Makes the class exist on the Java side (once; it survives registry resets).
void EnsureApkInstaller();
// Paths handed to InstallApk since the last registry reset.
std::vector<std::string> InstalledPackages();

}  // namespace engine::java
