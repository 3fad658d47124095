/*
 * Publishes the localisation classes to Lua, one function for each script-visible type. The
 * functions share no state and touch only the Lua state they are given. Script calls go straight
 * through to UIPackageHelper's static functions and I18NManager's members.
 */
#include "resources/LocalisationBinding.h"

#include "binding/Binding.h"
#include "resources/I18NManager.h"
#include "resources/UIPackageHelper.h"

namespace GameHost {

// The resource loader is the UI toolkit's to call; package items are not script objects,
// so LoadPackageInternal is not offered to the scripts.
void BindUIPackageHelper(lua_State* L) {
  // The lambdas fix the argument types that scripts pass and hand back no result.
  binding::Class<UIPackageHelper>(L, "GameHost.UIPackageHelper")
      .StaticFunction("AddPackage", [](const std::string& pkgName) { UIPackageHelper::AddPackage(pkgName); })
      .StaticFunction("UnloadAssets", [](const std::string& pkgName) { UIPackageHelper::UnloadAssets(pkgName); })
      .StaticFunction("SetLanguage", [](const std::string& lang) { UIPackageHelper::SetLanguage(lang); })
      .StaticFunction("ChangePackages", [](const std::string& lang, const std::vector<std::string>& exceptList) {
        UIPackageHelper::ChangePackages(lang, exceptList);
      });
}

void BindI18NManager(lua_State* L) {
  // CurLanguage has a getter and a setter, so scripts can switch the language; IsOverseaVersion
  // has a getter alone.
  binding::Class<I18NManager, MonoSingleton<I18NManager>>(L, "GameHost.I18NManager")
      .Method("SupportsLanguage", &I18NManager::SupportsLanguage)
      .Property("IsOverseaVersion", &I18NManager::IsOverseaVersion)
      .Property("CurLanguage", &I18NManager::CurLanguage, &I18NManager::SetCurLanguage);
}

void BindLanguageType(lua_State* L) {
  // The table is written by hand: a language added to LanguageType needs a row here to be visible
  // to scripts.
  binding::Enum<LanguageType>(L, "GameHost.LanguageType",
                              {{"zh_cn", LanguageType::zh_cn},
                               {"zh_hk", LanguageType::zh_hk},
                               {"zh_tw", LanguageType::zh_tw},
                               {"en", LanguageType::en},
                               {"ko", LanguageType::ko},
                               {"jp", LanguageType::jp},
                               {"th", LanguageType::th},
                               {"vn", LanguageType::vn}});
}

}  // namespace GameHost
