#pragma once
// The publisher SDK facade (the SDK calls join later).
#include "core/MonoSingleton.h"

namespace GameHost {

class SDKManager : public MonoSingleton<SDKManager> {
};

}  // namespace GameHost
