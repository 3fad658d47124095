/*
 * Reuses instances of named prefabs instead of creating a new one for each spawn. Each kind keeps
 * a spawned and a despawned list; Spawn moves an instance to the first and PutAway moves it back.
 * Delayed despawns wait in due_ until Update finds their time reached, so Update has to be called
 * regularly. Pools are found by name through a process-wide registry of weak handles.
 */
#include "engine/scene/ObjectPool.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/ProcessState.h"
#include "engine/frame/Time.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/ObjectTemplate.h"

namespace engine {

namespace {
struct PoolRegistry {
  std::map<std::string, Handle<SpawnPool>> pools;
};
PoolRegistry& Registry() { return ProcessState::Get<PoolRegistry>(); }

bool Holds(const std::vector<Handle<GameObject>>& list, const GameObject& o) {
  // A dead handle locks to null and so never matches.
  return std::any_of(list.begin(), list.end(), [&](auto& h) { return h.Lock().get() == &o; });
}
void Remove(std::vector<Handle<GameObject>>& list, const GameObject& o) {
  std::erase_if(list, [&](auto& h) { return h.Lock().get() == &o; });
}
}  // namespace

std::shared_ptr<SpawnPool> SpawnPool::Find(const std::string& name) {
  auto& pools = Registry().pools;
  auto it = pools.find(name);
  return it == pools.end() ? nullptr : it->second.Lock();
}

bool SpawnPool::SetPoolName(const std::string& name) {
  auto& pools = Registry().pools;
  // A name is taken only while another living pool holds it; a dead pool's entry is simply
  // overwritten below.
  if (auto other = Find(name); other && other.get() != this) {
    Log::Warning(Format("SpawnPool: a pool named {0} exists already", name));
    return false;
  }
  // Removes the old entry only if it is still this pool's own.
  if (!poolName_.empty() && Find(poolName_).get() == this) pools.erase(poolName_);
  poolName_ = name;
  pools[name] = Handle<SpawnPool>(SharedFrom(this));
  return true;
}

void SpawnPool::OnDestroy() {
  auto& pools = Registry().pools;
  // Erases the entry only when its handle is absent, so a living pool registered under this name
  // stays findable.
  if (auto it = pools.find(poolName_); it != pools.end() && !it->second.Lock()) pools.erase(it);
}

void SpawnPool::AddPrefab(std::shared_ptr<const ObjectTemplate> prefab) {
  if (!prefab) return;
  // Adding a prefab under a known name replaces the template but keeps the instances already
  // listed. The pointer is moved only after the name has been read.
  kinds_[prefab->GetName()].prefab = std::move(prefab);
}

bool SpawnPool::HasPrefab(const std::string& name) const { return kinds_.count(name) > 0; }

void SpawnPool::DropDead() const {
  for (auto& [name, kind] : kinds_) {
    std::erase_if(kind.spawned, [](auto& h) { return !h.Alive(); });
    std::erase_if(kind.despawned, [](auto& h) { return !h.Alive(); });
  }
}

SpawnPool::Kind* SpawnPool::KindOf(const GameObject& instance) {
  for (auto& [name, kind] : kinds_)
    if (Holds(kind.spawned, instance) || Holds(kind.despawned, instance)) return &kind;
  return nullptr;
}
const SpawnPool::Kind* SpawnPool::KindOf(const GameObject& instance) const {
  return const_cast<SpawnPool*>(this)->KindOf(instance);
}

std::shared_ptr<GameObject> SpawnPool::Spawn(const std::string& prefab, Transform* parent) {
  return Spawn(prefab, glm::vec3(0.0f), glm::quat(1, 0, 0, 0), parent);
}

std::shared_ptr<GameObject> SpawnPool::Spawn(const std::string& prefab, const glm::vec3& position,
                                             const glm::quat& rotation, Transform* parent) {
  auto it = kinds_.find(prefab);
  if (it == kinds_.end() || !it->second.prefab) {
    Log::Warning(Format("SpawnPool {0}: there is no prefab {1}", poolName_, Log::Excerpt(prefab)));
    return nullptr;
  }
  // Clears dead handles first, so the front of the despawned list is sure to lock.
  DropDead();
  Kind& kind = it->second;
  std::shared_ptr<GameObject> instance;
  if (!kind.despawned.empty()) {
    // Takes the instance that has waited longest, since PutAway appends at the back.
    instance = kind.despawned.front().Lock();
    kind.despawned.erase(kind.despawned.begin());
  } else {
    instance = kind.prefab->Instantiate();
    if (!instance) return nullptr;
    instance->SetName(prefab);
  }
  // A despawn still pending for this instance would put it away again during its new use.
  std::erase_if(due_, [&](const Due& d) { return d.instance.Lock() == instance; });
  instance->transform().SetParent(parent, false);
  instance->transform().SetPosition(position);
  instance->transform().SetRotation(rotation);
  kind.spawned.emplace_back(instance);
  // Activated last, so code reacting to activation finds the instance placed and listed as
  // spawned.
  instance->SetActive(true);
  return instance;
}

bool SpawnPool::IsSpawned(const GameObject& instance) const {
  const Kind* kind = KindOf(instance);
  return kind && Holds(kind->spawned, instance);
}

void SpawnPool::PutAway(Kind& kind, GameObject& instance) {
  Remove(kind.spawned, instance);
  instance.SetActive(false);
  instance.transform().SetParent(&transform(), false);
  kind.despawned.emplace_back(SharedFrom(&instance));
}

bool SpawnPool::Despawn(GameObject& instance, float delaySeconds) {
  Kind* kind = KindOf(instance);
  if (!kind || !Holds(kind->spawned, instance) || instance.IsDestroyed()) {
    Log::Warning(Format("SpawnPool {0}: {1} is not a spawned instance of this pool", poolName_, instance.GetName()));
    return false;
  }
  // A new request replaces the pending one: a delay of 5 followed by a delay of 2 leaves only the
  // second.
  std::erase_if(due_, [&](const Due& d) { return d.instance.Lock().get() == &instance; });
  // Zero, negative, NaN and infinite delays all put the instance away at once.
  if (delaySeconds > 0 && std::isfinite(delaySeconds)) {
    due_.push_back({Handle<GameObject>(SharedFrom(&instance)), Time::time() + delaySeconds});
    return true;
  }
  PutAway(*kind, instance);
  return true;
}

void SpawnPool::Update() {
  const double now = Time::time();
  // Due entries are collected first and handled afterwards, so a Despawn call made while an
  // instance is put away cannot change due_ during erase_if.
  std::vector<Due> ready;
  std::erase_if(due_, [&](const Due& d) {
    if (!d.instance.Alive()) return true;
    if (d.time > now) return false;
    ready.push_back(d);
    return true;
  });
  // Checked again for each entry, because handling an earlier one may have destroyed or despawned
  // this instance.
  for (auto& d : ready)
    if (auto instance = d.instance.Lock())
      if (Kind* kind = KindOf(*instance); kind && Holds(kind->spawned, *instance)) PutAway(*kind, *instance);
}

int SpawnPool::SpawnedCount(const std::string& prefab) const {
  DropDead();
  auto it = kinds_.find(prefab);
  return it == kinds_.end() ? 0 : static_cast<int>(it->second.spawned.size());
}

int SpawnPool::DespawnedCount(const std::string& prefab) const {
  DropDead();
  auto it = kinds_.find(prefab);
  return it == kinds_.end() ? 0 : static_cast<int>(it->second.despawned.size());
}

int SpawnPool::SpawnedCount() const {
  DropDead();
  int n = 0;
  for (auto& [name, kind] : kinds_) n += static_cast<int>(kind.spawned.size());
  return n;
}

}  // namespace engine
