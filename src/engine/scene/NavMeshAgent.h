#pragma once
// An agent that moves on the navigation mesh. The headless engine does not steer; the
// agent answers path queries from its object's position.
#include <glm/vec3.hpp>

#include "engine/scene/Component.h"
#include "engine/scene/NavMesh.h"

namespace engine {

class NavMeshAgent : public Component {
 public:
  float stoppingDistance = 0.0f;
  float speed = 3.5f;

  // On the mesh when the object's position maps onto it within the query extents.
  bool isOnNavMesh() const;
  // The path from the object's position to `target`. False, and the path invalid, when
  // the agent is not active and enabled or either end is off the mesh (logged for an
  // inactive agent).
  bool CalculatePath(const glm::vec3& target, NavMeshPath& path) const;
};

}  // namespace engine
