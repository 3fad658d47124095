#pragma once
// Keeps its scene object (the target of send-message deliveries) alive across scene
// changes.
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

namespace GameHost {

class MessengerHelper : public engine::Component {
 public:
  void Awake() override { engine::DontDestroyOnLoad(*this); }
};

}  // namespace GameHost
