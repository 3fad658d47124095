#pragma once
// The hot update driver. For now it holds the gate that the Lua host and the device bridge read; the update flow joins it later.
#include "core/MonoSingleton.h"

namespace GameHost {

class HotUpdateManager : public MonoSingleton<HotUpdateManager> {
 public:
  // False while a content update is under way.
  bool updateFinished = true;
};

}  // namespace GameHost
