#pragma once
// The navigation mesh of the loaded scene, built with Recast from walkable triangles and
// queried with Detour. There is one current mesh (a scene has one); building replaces it.
// Game thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

namespace engine {

enum class NavMeshPathStatus : int32_t { PathComplete = 0, PathPartial = 1, PathInvalid = 2 };

// A computed path: its corner points from start to end and how far it got.
class NavMeshPath {
 public:
  const std::vector<glm::vec3>& corners() const { return corners_; }
  NavMeshPathStatus status() const { return status_; }
  // Empties the path; a path without corners is invalid.
  void ClearCorners() {
    corners_.clear();
    status_ = NavMeshPathStatus::PathInvalid;
  }

 private:
  friend class NavMesh;
  std::vector<glm::vec3> corners_;
  NavMeshPathStatus status_ = NavMeshPathStatus::PathInvalid;
};

// The triangles of the built mesh, in world space.
struct NavMeshTriangulation {
  std::vector<glm::vec3> vertices;
  std::vector<int32_t> indices;  // three per triangle
};

struct NavMeshBuildSettings {
  float cellSize = 0.2f;      // horizontal voxel size
  float cellHeight = 0.2f;    // vertical voxel size
  float agentHeight = 2.0f;
  float agentRadius = 0.5f;
  float agentClimb = 0.4f;    // highest step an agent walks up
  float maxSlope = 45.0f;     // degrees
  // How far from a point (each way) a query looks for the mesh under or near it.
  glm::vec3 queryExtents{1.0f, 1.0f, 1.0f};
};

class NavMesh {
 public:
  // Builds the mesh from triangles (three indices each) and makes it current. Throws
  // std::invalid_argument for bad indices and std::runtime_error when nothing walkable
  // remains or a build step fails; the previous mesh stays current then.
  static void Build(const std::vector<glm::vec3>& vertices, const std::vector<int32_t>& indices,
                    const NavMeshBuildSettings& settings = {});
  static void Clear();
  static bool HasMesh();

  // The path object the scripts' reachability check (Util.IsInvalidPath) computes into;
  // scripts may replace it (Util.path), and a cleared one is made anew at its next use.
  static std::shared_ptr<NavMeshPath>& SharedPath();

  // Computes a path from `from` to `to` into `path`. True when a complete or partial
  // path was found; false (status invalid, no corners) when either end is off the mesh.
  static bool CalculatePath(const glm::vec3& from, const glm::vec3& to, NavMeshPath& path);
  // The closest point on the mesh within `maxDistance` of `position`.
  static bool SamplePosition(const glm::vec3& position, float maxDistance, glm::vec3& hit);
  static NavMeshTriangulation CalculateTriangulation();
};

}  // namespace engine
