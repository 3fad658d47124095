/*
 * Registers two classes with the script state: the pool, which shows scripts only its name, and
 * ActionCtrl, with the fields a script fills in before the component starts. The pool and target
 * properties read through Lock, so a script gets a null pointer, not a stale object, once either
 * one is destroyed.
 */
#include "presentation/ActionCtrlBinding.h"

#include <memory>

#include "binding/Binding.h"
#include "engine/scene/ObjectPool.h"
#include "presentation/ActionCtrl.h"

void BindActionCtrl(lua_State* L) {
  // The object-pool library's pool, as far as ActionCtrl hands it to the scripts.
  binding::Class<engine::SpawnPool>(L, "SpawnPool")
      .Property("poolName", [](engine::SpawnPool& p) { return p.poolName(); });
  binding::Class<ActionCtrl>(L, "ActionCtrl")
      .AddableComponent()
      .StaticFunction("Add",
                      [](const std::shared_ptr<engine::GameObject>& go) {
        // A null object yields a null component.
        return go ? go->AddComponent<ActionCtrl>() : nullptr;
      })
      .Property("actionName", &ActionCtrl::actionName)
      .Property("effectSpawnPool", [](ActionCtrl& c) { return c.effectSpawnPool.Lock(); },
                [](ActionCtrl& c, std::shared_ptr<engine::SpawnPool> pool) { c.effectSpawnPool = pool; })
      .Property("target", [](ActionCtrl& c) { return c.target.Lock(); },
                [](ActionCtrl& c, std::shared_ptr<engine::GameObject> go) { c.target = go; })
      .Property("duration", &ActionCtrl::duration)
      .Property("myself", &ActionCtrl::myself);
}
