// Meshes, skinning and combining, checked against hand-computed values.
#include <cstring>

#include <glm/gtc/epsilon.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "EngineTestSupport.h"
#include "engine/render/MeshRenderers.h"

using namespace engine;
using namespace engine::render;

namespace {

class RenderMeshTest : public enginetest::EngineTest {};

// Compares x, y and z separately against an absolute tolerance, since results that pass through a
// rotation seldom match the expected numbers bit for bit.
bool Near(const glm::vec3& a, const glm::vec3& b, float eps = 1e-4f) { return glm::all(glm::epsilonEqual(a, b, eps)); }

// A quad of 4 vertices in two sub-meshes of one triangle each.
std::shared_ptr<Mesh> Quad(std::string name = "quad") {
  MeshData d;
  // Both triangles share the diagonal from vertex 0 to vertex 2, and each leaves one vertex
  // unused: sub-mesh 0 skips vertex 3 and sub-mesh 1 skips vertex 1. The combine tests rely on
  // this to show that a whole vertex array is taken over, not just the vertices a sub-mesh uses.
  d.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  d.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  d.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  d.subMeshes = {{0, 1, 2}, {0, 2, 3}};
  auto m = std::make_shared<Mesh>(std::move(name));
  std::string error;
  // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and this helper has
  // to return the mesh.
  EXPECT_TRUE(m->SetData(d, &error)) << error;
  return m;
}

// Byte image of a mesh's data, to tell that a source stayed exactly as it was.
std::vector<uint8_t> Bytes(const Mesh& m) {
  std::vector<uint8_t> out;
  // Appends raw memory, so two images are equal only if the floats match bit for bit. An empty
  // array adds nothing.
  auto add = [&out](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  const MeshData& d = m.data();
  add(d.vertices.data(), d.vertices.size() * sizeof(glm::vec3));
  add(d.normals.data(), d.normals.size() * sizeof(glm::vec3));
  add(d.uv.data(), d.uv.size() * sizeof(glm::vec2));
  add(d.boneWeights.data(), d.boneWeights.size() * sizeof(BoneWeight));
  add(d.bindposes.data(), d.bindposes.size() * sizeof(glm::mat4));
  for (const auto& list : d.subMeshes) add(list.data(), list.size() * sizeof(int32_t));
  return out;
}

TEST_F(RenderMeshTest, CountsFollowTheSubMeshes) {
  auto q = Quad();
  EXPECT_EQ(q->vertexCount(), 4);
  EXPECT_EQ(q->subMeshCount(), 2);
  EXPECT_EQ(q->TriangleCount(), 2);
  EXPECT_EQ(q->TriangleCount(0), 1);
  EXPECT_EQ(q->SubMeshVertexCount(0), 3);
  EXPECT_EQ(q->SubMeshVertexCount(1), 3);
  // Index 2 is one past the last sub-mesh and must give a count of zero.
  EXPECT_EQ(q->SubMeshVertexCount(2), 0);
}

TEST_F(RenderMeshTest, InconsistentDataIsRefusedAndKeepsTheMesh) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*spoil)(MeshData&);
  };
  const Case cases[] = {
      {"index past the vertices", [](MeshData& d) { d.subMeshes[0][2] = 4; }},
      {"negative index", [](MeshData& d) { d.subMeshes[0][0] = -1; }},
      {"not whole triangles", [](MeshData& d) { d.subMeshes[1].pop_back(); }},
      {"normals count", [](MeshData& d) { d.normals.pop_back(); }},
      {"uv count", [](MeshData& d) { d.uv.push_back({}); }},
      {"bone past the bind poses", [](MeshData& d) {
         // Four weights match the four vertices, so the bone index is the one thing wrong: the
         // weights name bone 1 while a single bind pose allows index 0 alone.
         d.boneWeights.assign(4, BoneWeight{{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}});
         d.bindposes.assign(1, glm::mat4(1));
       }},
      {"not finite", [](MeshData& d) { d.vertices[1].x = std::nanf(""); }},
  };
  for (const Case& c : cases) {
    // Each case starts from a new quad, so the damage of one cannot hide or cause the failure of
    // the next.
    auto q = Quad();
    const auto before = Bytes(*q);
    // A copy is spoiled, not the mesh's own data. Otherwise the comparison with `before` would
    // fail whatever SetData did.
    MeshData d = q->data();
    c.spoil(d);
    std::string error;
    EXPECT_FALSE(q->SetData(d, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(Bytes(*q), before) << c.what;
  }
}

TEST_F(RenderMeshTest, CombineAppliesMatricesAndCountsByHand) {
  auto a = Quad("a"), b = Quad("b");
  const glm::mat4 shift = glm::translate(glm::mat4(1), glm::vec3(10, 0, 0));
  const glm::mat4 turn = glm::rotate(glm::mat4(1), glm::radians(90.0f), glm::vec3(0, 1, 0));
  // a's two sub-meshes share one copy of its vertices; b comes once.
  CombineInstance entries[] = {{a, 0, shift}, {a, 1, shift}, {b, 1, turn}};
  Mesh merged, separate;
  std::string error;
  ASSERT_TRUE(merged.CombineMeshes(entries, true, true, &error)) << error;
  // Sub-mesh 1 of b uses three vertices, yet all four of b are counted, because vertices are
  // copied per mesh.
  EXPECT_EQ(merged.vertexCount(), 4 + 4);
  EXPECT_EQ(merged.subMeshCount(), 1);
  EXPECT_EQ(merged.TriangleCount(), 3);
  // The vertices of a take 0 to 3 and those of b take 4 to 7. The triangle {0, 2, 3} of b is
  // therefore moved up by 4 and becomes {4, 6, 7}.
  EXPECT_EQ(merged.GetTriangles(0), (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 4, 6, 7}));
  EXPECT_TRUE(Near(merged.vertices()[2], {11, 1, 0}));
  EXPECT_TRUE(Near(merged.vertices()[5], {0, 0, -1}));  // (1,0,0) turned 90° about y
  EXPECT_TRUE(Near(merged.normals()[5], {1, 0, 0}));
  // With both flags off, each entry keeps its own sub-mesh and the matrices are ignored, so vertex
  // 2 stays at (1,1,0) instead of (11,1,0).
  ASSERT_TRUE(separate.CombineMeshes(entries, false, false, &error)) << error;
  EXPECT_EQ(separate.subMeshCount(), 3);
  EXPECT_TRUE(Near(separate.vertices()[2], {1, 1, 0}));
  EXPECT_EQ(separate.GetTriangles(2), (std::vector<int32_t>{4, 6, 7}));
}

TEST_F(RenderMeshTest, CombineLeavesItsSourcesByteIdentical) {
  auto a = Quad("a");
  MeshData d = a->data();
  d.boneWeights.assign(4, BoneWeight{{0, 1, 0, 0}, {0.25f, 0.75f, 0, 0}});
  d.bindposes = {glm::mat4(1), glm::translate(glm::mat4(1), glm::vec3(0, -1, 0))};
  ASSERT_TRUE(a->SetData(d));
  auto b = Quad("b");
  const auto beforeA = Bytes(*a), beforeB = Bytes(*b);
  // Here a comes with two different matrices, so its entries cannot share one set of moved
  // vertices as equal matrices allow. Each copy brings its two bind poses, which gives the four
  // expected below.
  CombineInstance entries[] = {{a, 0, glm::scale(glm::mat4(1), glm::vec3(2))}, {b, 1, glm::mat4(1)}, {a, 1, glm::mat4(1)}};
  Mesh out;
  ASSERT_TRUE(out.CombineMeshes(entries, true, true));
  EXPECT_EQ(Bytes(*a), beforeA);
  EXPECT_EQ(Bytes(*b), beforeB);
  // b has no bone weights, so the result has none; the bind poses of both a copies stay.
  EXPECT_TRUE(out.boneWeights().empty());
  EXPECT_EQ(out.bindposes().size(), 4u);
}

// A piece scaled to nothing (an exploded cell) still combines: its normals stay as they were.
TEST_F(RenderMeshTest, CombineTakesAZeroScale) {
  auto a = Quad("a");
  // A zero scale matrix has no inverse, so normals computed through one would become infinite or
  // NaN. The position still collapses to the origin.
  CombineInstance entries[] = {{a, 0, glm::scale(glm::mat4(1), glm::vec3(0))}};
  Mesh out;
  std::string error;
  ASSERT_TRUE(out.CombineMeshes(entries, true, true, &error)) << error;
  EXPECT_TRUE(Near(out.vertices()[2], {0, 0, 0}));
  EXPECT_TRUE(Near(out.normals()[2], {0, 0, 1}));
}

TEST_F(RenderMeshTest, CombineMovesBoneIndicesPastEarlierBindPoses) {
  auto a = Quad("a"), b = Quad("b");
  // The braces copy the shared pointers, not the meshes, so SetData here changes the same a and b
  // that are combined below.
  for (auto& m : {a, b}) {
    MeshData d = m->data();
    d.boneWeights.assign(4, BoneWeight{{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}});
    d.bindposes.assign(2, glm::mat4(1));
    ASSERT_TRUE(m->SetData(d));
  }
  CombineInstance entries[] = {{a, 0, glm::mat4(1)}, {a, 1, glm::mat4(1)}, {b, 0, glm::mat4(1)}};
  Mesh out;
  ASSERT_TRUE(out.CombineMeshes(entries, false, false));
  ASSERT_EQ(out.vertexCount(), 8);
  EXPECT_EQ(out.bindposes().size(), 4u);
  EXPECT_EQ(out.boneWeights()[0].boneIndex[1], 1);
  // Vertex 4 is the first of b. The two bind poses of a come before those of b, so bones 0 and 1
  // of b become 2 and 3, while the indices of a stay as they are.
  EXPECT_EQ(out.boneWeights()[4].boneIndex[0], 2);
  EXPECT_EQ(out.boneWeights()[4].boneIndex[1], 3);
}

TEST_F(RenderMeshTest, CombineRefusesBadEntriesAndKeepsTheTarget) {
  auto a = Quad("a");
  Mesh out;
  CombineInstance first[] = {{a, 0, glm::mat4(1)}};
  ASSERT_TRUE(out.CombineMeshes(first));
  const auto before = Bytes(out);
  // The bad entry comes second, so the call meets a usable entry first and must still leave the
  // target untouched.
  CombineInstance noMesh[] = {{a, 0, glm::mat4(1)}, {nullptr, 0, glm::mat4(1)}};
  CombineInstance badSubMesh[] = {{a, 2, glm::mat4(1)}};
  std::string error;
  EXPECT_FALSE(out.CombineMeshes(noMesh, true, true, &error));
  EXPECT_NE(error.find("no mesh"), std::string::npos);
  EXPECT_FALSE(out.CombineMeshes(badSubMesh, true, true, &error));
  EXPECT_NE(error.find("sub-mesh 2"), std::string::npos);
  EXPECT_EQ(Bytes(out), before);
}

// Two bones along y; the bind poses put the bones at y=0 and y=1. Moving the second
// bone by (2,0,0) moves a vertex weighted 0.25/0.75 by 0.75 * (2,0,0).
TEST_F(RenderMeshTest, BakeMeshSkinsByHandComputedBlend) {
  auto root = GameObject::Create("root");
  auto bone0 = GameObject::Create("bone0"), bone1 = GameObject::Create("bone1");
  bone0->transform().SetParent(&root->transform());
  bone1->transform().SetParent(&root->transform());
  bone1->transform().SetLocalPosition({0, 1, 0});
  auto body = GameObject::Create("body");
  body->transform().SetParent(&root->transform());
  auto skin = body->AddComponent<SkinnedMeshRenderer>();

  auto mesh = Quad();
  MeshData d = mesh->data();
  d.boneWeights = {BoneWeight{{0, 1, 0, 0}, {1, 0, 0, 0}}, BoneWeight{{0, 1, 0, 0}, {0.25f, 0.75f, 0, 0}},
                   BoneWeight{{1, 0, 0, 0}, {1, 0, 0, 0}}, BoneWeight{}};
  // Each bind pose undoes the rest position of its bone: bone1 stands at y=1, so its pose moves by
  // -1. In the rest pose the two cancel, and the first bake returns the source vertices.
  d.bindposes = {glm::mat4(1), glm::translate(glm::mat4(1), glm::vec3(0, -1, 0))};
  ASSERT_TRUE(mesh->SetData(d));
  const auto before = Bytes(*mesh);
  skin->SetSharedMesh(mesh);
  // The order matters: a bone index in the weights selects both the entry of this array and the
  // bind pose at the same place.
  std::shared_ptr<Transform> bones[] = {SharedFrom(&bone0->transform()), SharedFrom(&bone1->transform())};
  skin->SetBones(bones);

  Mesh rest;
  skin->BakeMesh(rest);
  for (int v = 0; v < 4; ++v) EXPECT_TRUE(Near(rest.vertices()[v], d.vertices[v])) << v;

  bone1->transform().SetLocalPosition({2, 1, 0});
  bone0->transform().SetLocalRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)));
  root->transform().SetPosition({5, 5, 5});  // the renderer's own space moves with it
  Mesh posed;
  skin->BakeMesh(posed);
  // Vertex 0 follows bone0 alone and lies on its pivot, so the turn leaves it in place.
  EXPECT_TRUE(Near(posed.vertices()[0], {0, 0, 0}));
  // vertex 1 (1,0,0): bone0 turns it to (0,1,0), bone1 moves it to (3,0,0); 0.25/0.75.
  EXPECT_TRUE(Near(posed.vertices()[1], 0.25f * glm::vec3(0, 1, 0) + 0.75f * glm::vec3(3, 0, 0)));
  // Vertex 2 follows bone1 alone: its bind pose takes (1,1,0) to (1,0,0), and the bone at (2,1,0)
  // takes that to (3,1,0).
  EXPECT_TRUE(Near(posed.vertices()[2], {3, 1, 0}));
  EXPECT_TRUE(Near(posed.vertices()[3], {0, 1, 0}));  // no weights: unmoved
  EXPECT_TRUE(Near(posed.normals()[0], {0, 0, 1}));
  EXPECT_EQ(posed.GetTriangles(1), mesh->GetTriangles(1));
  EXPECT_EQ(Bytes(*mesh), before);

  // A destroyed bone leaves its vertices at their bind pose; baking again reuses `posed`.
  Destroy(bone1);
  skin->BakeMesh(posed);
  EXPECT_TRUE(Near(posed.vertices()[2], {1, 1, 0}));
}

TEST_F(RenderMeshTest, BakingIntoTheSharedMeshSkinsOnce) {
  auto body = GameObject::Create("body");
  auto bone = GameObject::Create("bone");
  bone->transform().SetPosition({1, 0, 0});
  auto skin = body->AddComponent<SkinnedMeshRenderer>();
  auto mesh = Quad();
  MeshData d = mesh->data();
  d.boneWeights.assign(4, BoneWeight{{0, 0, 0, 0}, {1, 0, 0, 0}});
  d.bindposes = {glm::mat4(1)};
  ASSERT_TRUE(mesh->SetData(d));
  skin->SetSharedMesh(mesh);
  std::shared_ptr<Transform> bones[] = {SharedFrom(&bone->transform())};
  skin->SetBones(bones);
  // Source and target are the same mesh. Vertex 0 goes from (0,0,0) to (1,0,0); were already moved
  // vertices skinned again, it would end at (2,0,0).
  skin->BakeMesh(*mesh);
  EXPECT_TRUE(Near(mesh->vertices()[0], {1, 0, 0}));
  EXPECT_TRUE(Near(mesh->vertices()[2], {2, 1, 0}));
}

TEST_F(RenderMeshTest, MeshFilterCopiesBeforeChanging) {
  auto go = GameObject::Create("cube");
  auto filter = go->AddComponent<MeshFilter>();
  auto shared = Quad();
  filter->SetSharedMesh(shared);
  EXPECT_EQ(filter->drawnMesh(), shared);
  // Asking for the filter's own mesh makes the copy, and from then on the filter draws that copy.
  // Other users of the shared quad keep their four vertices.
  auto own = filter->mesh();
  EXPECT_NE(own, shared);
  own->SetVertices({{0, 0, 0}});
  EXPECT_EQ(shared->vertexCount(), 4);
  EXPECT_EQ(filter->drawnMesh(), own);
  EXPECT_EQ(own->TriangleCount(), 0);  // triangles past the new vertices are dropped
}

}  // namespace
