#pragma once
// The device bridge (device facts join later).
#include "core/MonoSingleton.h"

namespace GameHost {

class InteractManager : public MonoSingleton<InteractManager> {
 public:
  // Tells the device side to release itself; the manager stays (device facts join later).
  void Destroy() {}
};

}  // namespace GameHost
