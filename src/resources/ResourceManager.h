#pragma once
// The asset bundle manager (bundle loading joins later).
#include "core/MonoSingleton.h"

namespace GameHost {

class ResourceManager : public MonoSingleton<ResourceManager> {
};

}  // namespace GameHost
