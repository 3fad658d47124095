/*
 * Answers path queries from the object's position through NavMesh, for active and enabled agents
 * only.
 */
#include "engine/scene/NavMeshAgent.h"

#include "engine/scene/GameObject.h"
#include "engine/base/Log.h"

namespace engine {

bool NavMeshAgent::isOnNavMesh() const {
  NavMeshPath probe;
  glm::vec3 p = transform().position();
  // A path from the point to itself fails when no polygon is in reach, which makes it a placement
  // test.
  return isActiveAndEnabled() && NavMesh::CalculatePath(p, p, probe);
}

bool NavMeshAgent::CalculatePath(const glm::vec3& target, NavMeshPath& path) const {
  if (!isActiveAndEnabled()) {
    path.ClearCorners();
    Log::Error("\"CalculatePath\" can only be called on an active agent that has been placed on a NavMesh.");
    return false;
  }
  return NavMesh::CalculatePath(transform().position(), target, path);
}

}  // namespace engine
