#pragma once
// The hot update driver. For now it holds the gate that the Lua host and the device bridge read
// and the game start; the update flow joins it later.
#include "core/MonoSingleton.h"

namespace GameHost {

class HotUpdateManager : public MonoSingleton<HotUpdateManager> {
 public:
  // False while a content update is under way.
  bool updateFinished = true;

  // Brings the game up once the content is current (the update flow's last step calls
  // it). The boot installs it: the game manager sits above the update driver.
  using GameStart = void (*)();
  static void SetGameStart(GameStart start) { gameStart_ = start; }
  static void StartGame() {
    if (gameStart_) gameStart_();
  }

 private:
  static inline GameStart gameStart_ = nullptr;
};

}  // namespace GameHost
