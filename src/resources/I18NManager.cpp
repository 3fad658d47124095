/*
 * Runs localisation start-up in order: singleton base, fixed translations, then UI strings.
 */
#include "resources/I18NManager.h"

#include "resources/I18N_FixedTranslator.h"
#include "resources/UIPackageHelper.h"

namespace GameHost {

void I18NManager::Init() {
  MonoSingleton::Init();
  I18N_FixedTranslator::Init();
  UIPackageHelper::SetLanguage(LanguageName(curLang));
}

}  // namespace GameHost
