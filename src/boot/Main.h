#pragma once
// The boot scene's one component: starts the managers in the host's fixed order.
//   Awake: the localisation manager.
//   Start: the hot update driver, the SDK facade, the crash reporter; the update flow
//          then starts the game (StartGame) once the content is current.
//   StartGame: the game manager, whose Init brings up the rest (GameManager.h).
#include "engine/scene/Component.h"

namespace GameHost {

class Main : public engine::Component {
 public:
  void Awake() override;
  void Start() override;
  // Creates the game manager; the update driver calls it when the content is current.
  static void StartGame();
};

}  // namespace GameHost
