#pragma once
// The boot scene's one component: starts the managers in the host's fixed order.
#include "engine/scene/Component.h"

namespace GameHost {

class Main : public engine::Component {
 public:
  void Awake() override;
  void Start() override;
};

}  // namespace GameHost
