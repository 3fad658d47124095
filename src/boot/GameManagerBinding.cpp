/*
 * Lets scripts drain the game-thread queue through Update, on a class that names its singleton
 * instantiation as base.
 */
#include "boot/GameManagerBinding.h"

#include "binding/Binding.h"
#include "boot/GameManager.h"

namespace GameHost {

void BindGameManager(lua_State* L) {
  binding::Class<GameManager, MonoSingleton<GameManager>>(L, "GameHost.GameManager")
      .Method("Update", [](GameManager& gm) { gm.Update(); });
}

}  // namespace GameHost
