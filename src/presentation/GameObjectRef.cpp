/*
 * Turns two parallel lists into a lookup by name. Build takes a snapshot of the lists,
 * GetObjByName reads only that snapshot, and OnDestroy works from objList, not from the map.
 */
#include "presentation/GameObjectRef.h"

#include <algorithm>

#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace GameHost {

void GameObjectRef::Build() {
  objDic_.clear();
  const std::string& owner = gameObject().GetName();
  if (objList.size() < nameList.size())
    engine::Log::Warning(engine::Format("GameObjectRef of {0}: objList has {1} objects for {2} names; only the first {1} are registered",
                                        owner, objList.size(), nameList.size()));
  // Objects beyond the last name get no entry and no warning, but OnDestroy still destroys them.
  const size_t pairs = std::min(nameList.size(), objList.size());
  for (size_t i = 0; i < pairs; ++i) {
    if (!objDic_.emplace(nameList[i], objList[i]).second)
      engine::Log::Warning(engine::Format("GameObjectRef of {0}: the name \"{1}\" occurs more than once; the first is kept",
                                          owner, nameList[i]));
  }
}

std::shared_ptr<engine::GameObject> GameObjectRef::GetObjByName(const std::string& name) const {
  auto it = objDic_.find(name);
  return it == objDic_.end() ? nullptr : it->second.Lock();
}

void GameObjectRef::OnDestroy() {
  // An entry may be null or already destroyed elsewhere; both are skipped.
  for (auto& obj : objList)
    if (obj && !obj->IsDestroyed()) engine::Destroy(obj);
  objList.clear();
  nameList.clear();
  objDic_.clear();
}

}  // namespace GameHost
