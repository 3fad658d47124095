#pragma once
// Plain HTTP GET for the scripts (the requests join later).
#include "core/MonoSingleton.h"

namespace GameHost {

class HttpManager : public MonoSingleton<HttpManager> {
};

}  // namespace GameHost
