// Skinning: 100 skinned meshes of 5000 vertices baked per frame (BakeMesh) against a
// plain GLM loop doing the same arithmetic on the same data (bone matrices, four-bone
// blend of positions and normals) into vectors of its own.
//   bench_render   prints "ratio BakeMesh / plain GLM loop" (target <= 1.2)
#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

#include "BenchRatio.h"
#include "engine/Engine.h"
#include "engine/render/MeshRenderers.h"
#include "engine/scene/GameObject.h"

namespace {

using namespace engine;
using namespace engine::render;

// Builds one static scene on first use and times two skinning paths over it, so both read the same
// bones, weights and pose. The constructor records the bind matrices from the bone chain before it
// turns the bones. Each benchmark then walks the renderers, one through BakeMesh and one by hand,
// and main prints the ratio of the recorded results.
constexpr int kMeshes = 100;
constexpr int kVertices = 5000;
constexpr int kBones = 32;

struct Scene {
  std::vector<std::shared_ptr<GameObject>> bones;
  std::vector<std::shared_ptr<SkinnedMeshRenderer>> skins;
  std::shared_ptr<Mesh> mesh;
  Scene() {
    auto root = GameObject::Create("root");
    std::vector<std::shared_ptr<Transform>> boneTransforms;
    Transform* parent = &root->transform();
    MeshData d;
    for (int b = 0; b < kBones; ++b) {
      auto bone = GameObject::Create("bone" + std::to_string(b));
      bone->transform().SetParent(parent);
      bone->transform().SetLocalPosition({0, 0.1f, 0});
      bone->transform().SetLocalRotation(glm::angleAxis(0.05f * b, glm::vec3(0, 0, 1)));
      parent = &bone->transform();
      boneTransforms.push_back(SharedFrom(&bone->transform()));
      // Read only once parent, position and rotation are set, because it is the inverse of the
      // bone's world matrix, which depends on the whole chain above it.
      d.bindposes.push_back(bone->transform().worldToLocalMatrix());
      bones.push_back(std::move(bone));
    }
    for (int v = 0; v < kVertices; ++v) {
      const float t = float(v) / kVertices;
      d.vertices.push_back({std::sin(t * 40), t * kBones * 0.1f, std::cos(t * 40)});
      d.normals.push_back(glm::normalize(glm::vec3(std::sin(t * 40), 0.1f, std::cos(t * 40))));
      d.uv.push_back({t, 1 - t});
      // Capped at 30 so that b + 1 stays a valid bone, while the third index wraps. Vertex 2500
      // has t = 0.5 and gets bones 16, 17 and 18; vertex 4900 has t * 32 = 31.36, is capped to 30
      // and gets 30, 31 and 0. The weights sum to 1.
      const int b = std::min(kBones - 2, int(t * kBones));
      d.boneWeights.push_back(BoneWeight{{b, b + 1, (b + 2) % kBones, 0}, {0.5f, 0.3f, 0.2f, 0}});
    }
    // The last i is 4995, which gives 1666 triangles and leaves the final two vertices in none.
    for (int i = 0; i + 2 < kVertices; i += 3) d.subMeshes.resize(1), d.subMeshes[0].insert(d.subMeshes[0].end(), {i, i + 1, i + 2});
    mesh = std::make_shared<Mesh>("body");
    mesh->SetData(d);
    // A pose away from the bind pose.
    for (int b = 0; b < kBones; ++b)
      bones[b]->transform().SetLocalRotation(glm::angleAxis(0.08f * b, glm::vec3(1, 0, 1)));
    for (int m = 0; m < kMeshes; ++m) {
      auto go = GameObject::Create("skin" + std::to_string(m));
      go->transform().SetParent(&root->transform());
      auto skin = go->AddComponent<SkinnedMeshRenderer>();
      skin->SetSharedMesh(mesh);
      skin->SetBones(boneTransforms);
      skins.push_back(std::move(skin));
    }
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_BakeMesh(benchmark::State& state) {
  Scene& s = TheScene();
  std::vector<Mesh> out(kMeshes);
  for (auto _ : state) {
    for (int m = 0; m < kMeshes; ++m) s.skins[m]->BakeMesh(out[m]);
    benchmark::DoNotOptimize(out[kMeshes - 1].vertices().data());
  }
}

void BM_PlainGlmLoop(benchmark::State& state) {
  Scene& s = TheScene();
  const MeshData& d = s.mesh->data();
  std::vector<std::vector<glm::vec3>> positions(kMeshes), normals(kMeshes);
  std::vector<glm::mat4> matrices(kBones);
  for (auto _ : state) {
    for (int m = 0; m < kMeshes; ++m) {
      const glm::mat4 toLocal = s.skins[m]->transform().worldToLocalMatrix();
      // Applied right to left: from bind-pose mesh space to bone space, out to the world by the
      // bone's current pose, then into the renderer's local space.
      for (int b = 0; b < kBones; ++b) matrices[b] = toLocal * s.bones[b]->transform().localToWorldMatrix() * d.bindposes[b];
      auto& p = positions[m];
      auto& n = normals[m];
      p.resize(kVertices);
      n.resize(kVertices);
      for (int v = 0; v < kVertices; ++v) {
        const BoneWeight& w = d.boneWeights[v];
        glm::mat4 k = matrices[w.boneIndex[0]] * w.weight[0] + matrices[w.boneIndex[1]] * w.weight[1] +
                      matrices[w.boneIndex[2]] * w.weight[2] + matrices[w.boneIndex[3]] * w.weight[3];
        p[v] = glm::vec3(k * glm::vec4(d.vertices[v], 1.0f));
        // The 3x3 part drops the translation, which must not affect a direction, and a blend of
        // rotations can shorten the normal, so it is rescaled.
        n[v] = glm::normalize(glm::mat3(k) * d.normals[v]);
      }
    }
    benchmark::DoNotOptimize(positions[kMeshes - 1].data());
  }
}

BENCHMARK(BM_BakeMesh)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainGlmLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names include the suffix that MinTime(2.0) adds, so a change there must be made here too.
  PrintRatio(reporter, "BM_BakeMesh/min_time:2.000", "BM_PlainGlmLoop/min_time:2.000", 1.2);
  benchmark::Shutdown();
  Engine::Instance().DestroyAll();
  return 0;
}
