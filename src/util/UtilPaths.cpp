// Where content lives: the writable data directory (downloaded content) and the package
// content directory (shipped content). A file in the data directory wins over the
// packaged copy.
#include <filesystem>
#include <system_error>

#include "core/AppConst.h"
#include "engine/base/AsciiText.h"
#include "engine/platform/Application.h"
#include "engine/assets/ContentPath.h"
#include "util/Util.h"

namespace GameHost {

namespace {

bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string PackageContentDir() { return engine::Application::streamingAssetsPath() + "/"; }

}  // namespace

std::string Util::DataPath() {
  return engine::Application::persistentDataPath() + "/" + engine::AsciiLower(AppConst::AppName) + "/";
}

std::string Util::AppContentPath() {
  if (engine::Application::platform() == engine::RuntimePlatform::Android)
    return engine::ContentPath::PackageAssetsAddress();
  return PackageContentDir();
}

std::string Util::GetRelativePath() {
  if (engine::Application::isMobilePlatform()) return "file:///" + DataPath();
  return "file://" + PackageContentDir();
}

std::string Util::GetAssetBundlePath(std::string_view assetbundleName) {
  std::string name(assetbundleName);
  if (name != AppConst::AssetDir) name = engine::AsciiLower(name);
  std::string downloaded = DataPath() + name;
  if (IsFile(downloaded)) return downloaded;
  return PackageContentDir() + name;
}

std::string Util::GetAssetBundlePathByWWW(std::string_view assetbundleName) {
  std::string name(assetbundleName);
  bool downloaded = IsFile(DataPath() + name);
  if (engine::Application::isMobilePlatform())
    return downloaded ? GetRelativePath() + name : engine::ContentPath::PackageAssetsAddress() + name;
  // The desktop applies the same data-directory-first rule.
  return downloaded ? "file://" + DataPath() + name : "file://" + PackageContentDir() + name;
}

}  // namespace GameHost
