/*
 * Decides where bundles live and translates between paths and addresses. The bundle lookups try
 * the writable data directory first and fall back to the package content; ToFilePath goes the
 * other way, turning an address into a local path, which ReadAll then reads. No lookup result is
 * kept, so a bundle downloaded between two calls is found by the second.
 */
#include "engine/assets/ContentPath.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/base/AsciiText.h"
#include "engine/base/RegularFile.h"
#include "engine/platform/Application.h"

namespace engine {

namespace {

constexpr std::string_view kJarPrefix = "jar:file://";
constexpr std::string_view kAssetsMarker = "!/assets/";
constexpr std::string_view kFilePrefix = "file://";

// True when the relative path stays below its root (no absolute part, no ".." escaping).
bool StaysInside(std::string_view relative) {
  std::filesystem::path p(relative);
  if (p.is_absolute()) return false;
  // Depth counts the folders entered below the root: "a/../b" goes 1, 0, 1 and passes, while
  // "a/../../b" goes 1, 0, -1 and is refused at the second "..", whatever follows.
  int depth = 0;
  for (const auto& part : p) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return true;
}

bool IsFile(const std::string& path) {
  // With an error code, a path that cannot be examined counts as no file instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::string ContentPath::DataDirectory(std::string_view appName) {
  return Application::persistentDataPath() + "/" + AsciiLower(appName) + "/";
}

std::string ContentPath::PackageDirectory() { return Application::streamingAssetsPath() + "/"; }

std::string ContentPath::PackageRoot() {
  if (Application::platform() == RuntimePlatform::Android) return PackageAssetsAddress();
  return PackageDirectory();
}

std::string ContentPath::FileRoot(std::string_view appName) {
  if (Application::isMobilePlatform()) return "file:///" + DataDirectory(appName);
  return "file://" + PackageDirectory();
}

std::string ContentPath::BundleFile(std::string_view appName, std::string_view bundleName) {
  const std::string name = bundleName == kManifestBundle ? std::string(bundleName) : AsciiLower(bundleName);
  std::string downloaded = DataDirectory(appName) + name;
  if (IsFile(downloaded)) return downloaded;
  return PackageDirectory() + name;
}

std::string ContentPath::BundleAddress(std::string_view appName, std::string_view bundleName) {
  // Unlike in BundleFile the letter case is kept, so the caller passes the name as the file is
  // spelt.
  const std::string name(bundleName);
  const std::string data = DataDirectory(appName);
  const bool downloaded = IsFile(data + name);
  if (Application::isMobilePlatform())
    return downloaded ? FileRoot(appName) + name : PackageAssetsAddress() + name;
  return "file://" + (downloaded ? data : PackageDirectory()) + name;
}

std::string ContentPath::PackageAssetsAddress() {
  return std::string(kJarPrefix) + Application::dataPath() + std::string(kAssetsMarker);
}

bool ContentPath::IsPackageAddress(std::string_view address) { return address.starts_with(kJarPrefix); }

std::string ContentPath::ToFilePath(std::string_view address) {
  if (IsPackageAddress(address)) {
    size_t marker = address.find(kAssetsMarker);
    if (marker == std::string_view::npos)
      throw std::invalid_argument("content address without \"!/assets/\": " + std::string(address));
    std::string_view package = address.substr(kJarPrefix.size(), marker - kJarPrefix.size());
    if (package != Application::dataPath())
      throw std::invalid_argument("content address of another package: " + std::string(address));
    std::string_view relative = address.substr(marker + kAssetsMarker.size());
    if (!StaysInside(relative))
      throw std::invalid_argument("content address leaves the package content: " + std::string(address));
    return Application::streamingAssetsPath() + "/" + std::string(relative);
  }
  if (address.starts_with(kFilePrefix)) return std::string(address.substr(kFilePrefix.size()));
  return std::string(address);
}

std::string ContentPath::ReadAll(std::string_view address) { return ReadRegularFile(ToFilePath(address)); }

}  // namespace engine
