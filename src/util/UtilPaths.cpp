// Where content lives, for the scripts: engine::ContentPath with the application's name.
#include <string_view>

#include "core/AppConst.h"
#include "engine/assets/ContentPath.h"
#include "util/Util.h"

namespace GameHost {

// Answers path questions by passing the application's name to the engine's path functions, so
// callers don't supply it; only AppContentPath works without that name. The assertion stops the
// build if AppConst::AssetDir and the engine's manifest bundle name ever differ. No state is kept
// here.
static_assert(std::string_view(AppConst::AssetDir) == engine::ContentPath::kManifestBundle);

std::string Util::DataPath() { return engine::ContentPath::DataDirectory(AppConst::AppName); }

std::string Util::AppContentPath() { return engine::ContentPath::PackageRoot(); }

std::string Util::GetRelativePath() { return engine::ContentPath::FileRoot(AppConst::AppName); }

std::string Util::GetAssetBundlePath(std::string_view assetbundleName) {
  return engine::ContentPath::BundleFile(AppConst::AppName, assetbundleName);
}

std::string Util::GetAssetBundlePathByWWW(std::string_view assetbundleName) {
  return engine::ContentPath::BundleAddress(AppConst::AppName, assetbundleName);
}

}  // namespace GameHost
