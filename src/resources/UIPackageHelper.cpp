/*
 * Opens UI packages, their resources and the language table from asset bundles, and remembers the
 * bundles so they can be unloaded later. AddPackage gives the toolkit a description together with
 * LoadPackageInternal, the callback that supplies the package's resources. Both record their
 * bundles under the lower-cased package name, the key UnloadAssets looks up. ChangePackages swaps
 * the language by removing packages, loading the new table and adding the packages again.
 */
#include "resources/UIPackageHelper.h"

#include <algorithm>

#include "core/AppConst.h"
#include "engine/assets/ContentPath.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/ui/UIAsset.h"
#include "engine/base/ProcessState.h"

namespace GameHost {

namespace {
struct HelperState {
  std::map<std::string, std::vector<std::shared_ptr<engine::AssetBundle>>> assetBundleDic;
  std::shared_ptr<engine::AssetBundle> languageAB;
  void Reset() { UIPackageHelper::Reset(); }
};
HelperState& State() { return engine::ProcessState::Get<HelperState>(); }
}  // namespace

// Both references are bound once, during static initialisation, to the fields of the object
// State() returns at that time. That object must stay in place, which is why Reset empties the
// fields and does not replace the object.
std::map<std::string, std::vector<std::shared_ptr<engine::AssetBundle>>>& UIPackageHelper::assetBundleDic =
    State().assetBundleDic;
std::shared_ptr<engine::AssetBundle>& UIPackageHelper::languageAB = State().languageAB;

namespace {

std::string Lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, and a byte above 0x7F is negative where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The bundle at a content path, logged by path when it cannot be opened.
std::shared_ptr<engine::AssetBundle> LoadBundle(const std::string& contentPath, std::string& path) {
  // The path is written before the open is tried, so the caller can name the bundle in its own
  // later messages.
  path = engine::ContentPath::BundleFile(AppConst::AppName, contentPath);
  auto bundle = engine::AssetBundle::LoadFromFile(path);
  if (!bundle) engine::Log::Error(engine::Format("UI bundle {0} cannot be opened", path));
  return bundle;
}

std::optional<std::string> LoadAsset(engine::AssetBundle& bundle, const std::string& asset, const std::string& path) {
  std::optional<std::string> bytes;
  // An asset that is not listed and one whose bytes cannot be read both leave the optional empty
  // and log the same message.
  if (bundle.Contains(asset)) bytes = bundle.LoadBytes(asset);
  if (!bytes) engine::Log::Error(engine::Format("UI bundle {0} holds no asset {1}", path, asset));
  return bytes;
}

}  // namespace

void UIPackageHelper::AddPackage(const std::string& pkgName) {
  // "Main" opens "ui/main/main_fui.abpak" and reads the asset "main_fui", while the toolkit is
  // still given the name as written, "Main".
  const std::string p = Lower(pkgName);
  std::string path;
  auto bundle = LoadBundle("ui/" + p + "/" + p + "_fui.abpak", path);
  if (!bundle) return;
  // Recorded before the description is read, so the bundle can still be unloaded by package name
  // if a later step fails.
  Add2AssetBundleDic(pkgName, bundle);
  auto bytes = LoadAsset(*bundle, p + "_fui", path);
  if (!bytes) return;
  try {
    engine::ui::UIPackage::AddPackage(*bytes, pkgName, &UIPackageHelper::LoadPackageInternal);
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format("UI package {0} is malformed: {1}", path, e.what()));
  }
}

void UIPackageHelper::LoadPackageInternal(const std::string& name, const std::string&, engine::ui::ItemKind,
                                          engine::ui::PackageItem& item) {
  // With no underscore, find returns npos and substr keeps the whole name. The case is kept for
  // the path; Add2AssetBundleDic lower-cases the key, so "Main_atlas0" is recorded under "main".
  const std::string q = name.substr(0, name.find('_'));
  std::string path;
  auto bundle = LoadBundle("ui/" + q + "/" + name + ".abpak", path);
  if (!bundle) return;
  Add2AssetBundleDic(q, bundle);
  const char* assetKind = nullptr;
  switch (item.kind()) {
    case engine::ui::ItemKind::Sound: assetKind = "audio"; break;
    case engine::ui::ItemKind::Atlas: assetKind = "texture"; break;
    case engine::ui::ItemKind::Skeleton: assetKind = "skeleton"; break;
    default: return;
  }
  if (!bundle->Contains(name)) return;
  auto bytes = bundle->LoadBytes(name);
  if (!bytes) return;
  item.owner().SetItemAsset(item, std::make_shared<engine::ui::UIAsset>(name, assetKind, std::move(*bytes)));
}

void UIPackageHelper::Add2AssetBundleDic(const std::string& pkgName, std::shared_ptr<engine::AssetBundle> bundle) {
  auto& list = assetBundleDic[Lower(pkgName)];
  // Bundles are compared by pointer, so adding the same object twice leads to one Unload call.
  if (std::find(list.begin(), list.end(), bundle) == list.end()) list.push_back(std::move(bundle));
}

void UIPackageHelper::UnloadAssets(const std::string& pkgName) {
  auto it = assetBundleDic.find(Lower(pkgName));
  if (it == assetBundleDic.end()) return;
  // The list is taken out and its entry erased before unloading, so a second call for the package
  // finds nothing.
  auto bundles = std::move(it->second);
  assetBundleDic.erase(it);
  for (auto& bundle : bundles) bundle->Unload(true);
}

void UIPackageHelper::SetLanguage(const std::string& languageType) {
  // The old table's bundle goes first, so languageAB is null if the new one cannot be opened.
  if (languageAB) languageAB->Unload(true);
  languageAB.reset();
  std::string path;
  languageAB = LoadBundle("uixml/" + languageType + ".abpak", path);
  if (!languageAB) return;
  auto text = LoadAsset(*languageAB, languageType, path);
  if (!text) return;
  try {
    engine::ui::UIStrings::LoadXml(*text);
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format("UI string table {0} is malformed: {1}", path, e.what()));
  }
}

void UIPackageHelper::ChangePackages(const std::string& languageType, const std::vector<std::string>& exceptList) {
  // Names are copied first, so that no toolkit package pointer is used once removal begins. With
  // packages Common and Main and Common excepted, only Main is removed and added again.
  std::vector<std::string> names;
  for (const engine::ui::UIPackage* package : engine::ui::UIPackage::GetPackages())
    if (std::find(exceptList.begin(), exceptList.end(), package->name()) == exceptList.end())
      names.push_back(package->name());
  for (const std::string& name : names) {
    // The toolkit drops the package before the bundles behind its assets are unloaded.
    engine::ui::UIPackage::RemovePackage(name);
    UnloadAssets(name);
  }
  SetLanguage(languageType);
  for (const std::string& name : names) AddPackage(name);
}

void UIPackageHelper::Reset() {
  // Iterates over a copy because UnloadAssets erases from the map, which would invalidate the
  // loop's iterator.
  auto names = assetBundleDic;
  for (auto& [name, bundles] : names) UnloadAssets(name);
  if (languageAB) languageAB->Unload(true);
  languageAB.reset();
}

}  // namespace GameHost
