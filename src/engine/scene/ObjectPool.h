#pragma once
// Pools of reusable scene objects. A SpawnPool is a component: its object holds the
// instances it keeps despawned (inactive), and it is registered by its pool name, so
// that SpawnPool::Find reaches it while it lives (a pool dies with its object, for
// instance at a scene change; the registry holds it weakly). Instances are made from
// the object templates (prefabs) added to the pool, by the template's name.
//   Spawn     a despawned instance of the prefab, or a new one, placed under `parent`
//             (none: a root object) at the given place, active
//   Despawn   deactivates the instance and keeps it under the pool's object; with a
//             delay, at the first frame whose engine time is that much later
// Instances destroyed from outside the pool are dropped from its lists. Game thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/scene/Component.h"

namespace engine {

class GameObject;
class ObjectTemplate;
class Transform;

class SpawnPool : public Component {
 public:
  const char* TypeName() const override { return "SpawnPool"; }
  // The live pool registered under `name`, or nullptr.
  static std::shared_ptr<SpawnPool> Find(const std::string& name);
  // Registers this pool under `name`; false (with a warning) when another live pool
  // has that name.
  bool SetPoolName(const std::string& name);
  const std::string& poolName() const { return poolName_; }

  // A prefab to spawn by its name (a second one of the same name replaces it).
  void AddPrefab(std::shared_ptr<const ObjectTemplate> prefab);
  bool HasPrefab(const std::string& name) const;

  // nullptr (with a warning) for a prefab the pool does not have.
  std::shared_ptr<GameObject> Spawn(const std::string& prefab, Transform* parent = nullptr);
  std::shared_ptr<GameObject> Spawn(const std::string& prefab, const glm::vec3& position, const glm::quat& rotation,
                                    Transform* parent = nullptr);
  // False (with a warning) for an object that is not a spawned instance of this pool.
  // A second despawn of an instance waiting for its delay moves the delay.
  bool Despawn(GameObject& instance, float delaySeconds = 0.0f);
  bool IsSpawned(const GameObject& instance) const;

  int SpawnedCount(const std::string& prefab) const;
  int DespawnedCount(const std::string& prefab) const;
  int SpawnedCount() const;  // over every prefab

  void Update() override;  // delayed despawns
  void OnDestroy() override;

 private:
  struct Kind {
    std::shared_ptr<const ObjectTemplate> prefab;
    std::vector<Handle<GameObject>> spawned, despawned;
  };
  Kind* KindOf(const GameObject& instance);
  const Kind* KindOf(const GameObject& instance) const;
  void DropDead() const;
  void PutAway(Kind& kind, GameObject& instance);
  std::string poolName_;
  mutable std::map<std::string, Kind> kinds_;
  struct Due {
    Handle<GameObject> instance;
    double time;
  };
  std::vector<Due> due_;
};

}  // namespace engine
