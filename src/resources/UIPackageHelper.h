#pragma once
// UI packages from asset bundles. For a package P (p = P lower-cased) the description is
// the text asset p + "_fui" of "ui/p/p_fui.abpak"; a resource N that the UI toolkit asks
// for ("Main_atlas0") is the asset N of "ui/" + (N up to its first "_") + "/" + N +
// ".abpak". The UI string table of a language L is the text asset L of "uixml/L.abpak".
// Every bundle loaded for a package is recorded under it and unloaded with it.
// A bundle, asset or description that cannot be had is logged with the bundle's path;
// the package is then absent (its texts show as the keys the screens put there).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/ui/UIPackage.h"
#include "engine/base/ProcessState.h"

namespace GameHost {

class UIPackageHelper {
 public:
  static void AddPackage(const std::string& pkgName);
  // The resource loader handed to the UI toolkit; the extension and type are not used.
  static void LoadPackageInternal(const std::string& name, const std::string& extension, engine::ui::ItemKind type,
                                  engine::ui::PackageItem& item);
  static void Add2AssetBundleDic(const std::string& pkgName, std::shared_ptr<engine::AssetBundle> bundle);
  static void UnloadAssets(const std::string& pkgName);
  static void SetLanguage(const std::string& languageType);
  static void ChangePackages(const std::string& languageType, const std::vector<std::string>& exceptList);
  // Unloads everything recorded (tests).
  static void Reset();

  // Lower-cased package name -> the bundles loaded for it, each once.
  // Held in the process state.
  static std::map<std::string, std::vector<std::shared_ptr<engine::AssetBundle>>>& assetBundleDic;
  static std::shared_ptr<engine::AssetBundle>& languageAB;
};

}  // namespace GameHost
