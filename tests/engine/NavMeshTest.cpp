#include "engine/scene/NavMesh.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Engine.h"

namespace engine {
namespace {

// Adds a flat square (two triangles) from (x0, y, z0) to (x1, y, z1), facing up.
void AddQuad(std::vector<glm::vec3>& v, std::vector<int32_t>& idx, float x0, float z0, float x1, float z1, float y) {
  int32_t b = static_cast<int32_t>(v.size());
  v.insert(v.end(), {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}});
  // Counter-clockwise seen from above (Recast's up-facing winding).
  idx.insert(idx.end(), {b, b + 2, b + 1, b, b + 3, b + 2});
}

class NavMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<glm::vec3> v;
    std::vector<int32_t> idx;
    AddQuad(v, idx, 0, 0, 10, 10, 0);     // ground
    AddQuad(v, idx, 20, 0, 30, 10, 0);    // an island, not connected to the ground
    AddQuad(v, idx, 0, 20, 10, 30, 6);    // a raised platform, not connected either
    NavMesh::Build(v, idx);
  }
  void TearDown() override { NavMesh::Clear(); }
};

TEST_F(NavMeshTest, PathOnOneAreaIsComplete) {
  NavMeshPath path;
  ASSERT_TRUE(NavMesh::CalculatePath({2, 0, 2}, {8, 0, 8}, path));
  EXPECT_EQ(path.status(), NavMeshPathStatus::PathComplete);
  ASSERT_GE(path.corners().size(), 2u);
  EXPECT_NEAR(path.corners().back().x, 8, 0.01);
  EXPECT_NEAR(path.corners().back().z, 8, 0.01);
}

TEST_F(NavMeshTest, UnreachableAreaGivesPartialPath) {
  NavMeshPath path;
  ASSERT_TRUE(NavMesh::CalculatePath({2, 0, 2}, {25, 0, 5}, path));
  EXPECT_EQ(path.status(), NavMeshPathStatus::PathPartial);
  ASSERT_FALSE(path.corners().empty());
  EXPECT_LT(path.corners().back().x, 10.0f);  // ends on the ground's edge
}

TEST_F(NavMeshTest, PointsOffTheMeshGiveNoPath) {
  NavMeshPath path;
  EXPECT_FALSE(NavMesh::CalculatePath({2, 0, 2}, {100, 0, 100}, path));
  EXPECT_EQ(path.status(), NavMeshPathStatus::PathInvalid);
  EXPECT_TRUE(path.corners().empty());
  // Right above the ground, too high to be mapped onto it.
  EXPECT_FALSE(NavMesh::CalculatePath({2, 0, 2}, {5, 40, 5}, path));
  EXPECT_TRUE(NavMesh::CalculatePath({2, 0, 2}, {5, 0.5f, 5}, path));
  glm::vec3 hit;
  EXPECT_TRUE(NavMesh::SamplePosition({5, 0.5f, 5}, 1.0f, hit));
  EXPECT_NEAR(hit.y, 0, 0.3);
  EXPECT_FALSE(NavMesh::SamplePosition({5, 3, 5}, 1.0f, hit));
}

TEST_F(NavMeshTest, TriangulationCoversEveryArea) {
  NavMeshTriangulation tri = NavMesh::CalculateTriangulation();
  ASSERT_FALSE(tri.indices.empty());
  EXPECT_EQ(tri.indices.size() % 3, 0u);
  bool raised = false, ground = false;
  for (const glm::vec3& p : tri.vertices) {
    raised = raised || (p.y > 5.5f && p.y < 6.5f);
    ground = ground || (p.y > -0.5f && p.y < 0.5f);
  }
  EXPECT_TRUE(raised);
  EXPECT_TRUE(ground);
  for (int32_t i : tri.indices) EXPECT_LT(static_cast<size_t>(i), tri.vertices.size());
}

// The scripts' shared path belongs to the nav-mesh state: an engine reset leaves no mesh
// and a path of its own, whatever a script put there before.
TEST_F(NavMeshTest, EngineResetClearsTheMeshAndRenewsTheSharedPath) {
  auto mine = std::make_shared<NavMeshPath>();
  NavMesh::SharedPath() = mine;
  ASSERT_TRUE(NavMesh::CalculatePath({2, 0, 2}, {8, 0, 8}, *NavMesh::SharedPath()));
  Engine::Reset();
  EXPECT_FALSE(NavMesh::HasMesh());
  ASSERT_NE(NavMesh::SharedPath(), nullptr);
  EXPECT_NE(NavMesh::SharedPath(), mine);
  EXPECT_TRUE(NavMesh::SharedPath()->corners().empty());
  EXPECT_EQ(mine->status(), NavMeshPathStatus::PathComplete);  // the script's object is left as it was
}

TEST(NavMeshBuild, BadInputKeepsThePreviousMesh) {
  std::vector<glm::vec3> v;
  std::vector<int32_t> idx;
  AddQuad(v, idx, 0, 0, 10, 10, 0);
  NavMesh::Build(v, idx);
  EXPECT_THROW(NavMesh::Build(v, {0, 1}), std::invalid_argument);
  EXPECT_THROW(NavMesh::Build(v, {0, 1, 9}), std::invalid_argument);
  EXPECT_THROW(NavMesh::Build(v, {0, 1, -1}), std::invalid_argument);
  // A wall only, a steep slope only: nothing walkable.
  EXPECT_THROW(NavMesh::Build({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {0, 1, 2}), std::runtime_error);
  EXPECT_THROW(NavMesh::Build({{0, 0, 0}, {10, 20, 0}, {10, 20, 10}, {0, 0, 10}}, {0, 2, 1, 0, 3, 2}),
               std::runtime_error);
  EXPECT_THROW(NavMesh::Build({{0, 0, 0}, {NAN, 0, 0}, {0, 0, 1}}, {0, 2, 1}), std::invalid_argument);
  // Too large a grid for the cell size.
  EXPECT_THROW(NavMesh::Build({{0, 0, 0}, {1e6f, 0, 0}, {0, 0, 1e6f}}, {0, 2, 1}), std::invalid_argument);
  NavMeshPath path;
  EXPECT_TRUE(NavMesh::CalculatePath({1, 0, 1}, {9, 0, 9}, path));
  NavMesh::Clear();
  EXPECT_FALSE(NavMesh::CalculatePath({1, 0, 1}, {9, 0, 9}, path));
}

}  // namespace
}  // namespace engine
