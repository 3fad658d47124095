#pragma once
// The localisation manager: owns the current language, which is zh_cn for the whole run.
// Its start-up reads the fixed translation table and loads the UI string table.
#include "core/MonoSingleton.h"
#include "resources/LanguageType.h"

namespace GameHost {

class I18NManager : public MonoSingleton<I18NManager> {
 public:
  LanguageType CurLanguage() const { return curLang; }
  // Setting the language changes nothing.
  void SetCurLanguage(LanguageType) {}
  bool IsOverseaVersion() const { return false; }
  bool SupportsLanguage(LanguageType lang) const { return lang == LanguageType::zh_cn; }
  LanguageType GetSystemLanguage() const { return LanguageType::zh_cn; }

 protected:
  void Init() override;

 private:
  LanguageType curLang = LanguageType::zh_cn;
};

}  // namespace GameHost
