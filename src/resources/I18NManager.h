#pragma once
// The localisation manager (languages and translation tables join later).
#include "core/MonoSingleton.h"

namespace GameHost {

class I18NManager : public MonoSingleton<I18NManager> {
};

}  // namespace GameHost
