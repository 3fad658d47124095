/*
 * Decides which mesh and material a draw uses, and computes skinned poses on the CPU. Shared
 * assets are used until a caller asks for its own copy; setting a new shared asset ends the use of
 * that copy. For a pose, BakeMesh gets one matrix per bind pose from BoneMatrices, and
 * SkinVertices blends them into the output mesh's positions and normals. The output's other
 * attributes are copied again only when the source mesh or its version differs.
 */
#include "engine/render/MeshRenderers.h"

#include <glm/mat3x3.hpp>

#include "engine/scene/GameObject.h"

namespace engine::render {

void MeshFilter::SetSharedMesh(std::shared_ptr<Mesh> mesh) {
  sharedMesh_ = std::move(mesh);
  instance_.reset();
}

const std::shared_ptr<Mesh>& MeshFilter::mesh() {
  if (!instance_) instance_ = sharedMesh_ ? sharedMesh_->Clone() : std::make_shared<Mesh>();
  return instance_;
}

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
  materials_ = std::move(materials);
  ownsFirst_ = false;
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> material) {
  if (materials_.empty()) materials_.resize(1);
  materials_[0] = std::move(material);
  ownsFirst_ = false;
}

std::shared_ptr<Material> Renderer::material() {
  if (materials_.empty()) materials_.resize(1);
  // Later calls return the same instance, until setting a shared material clears the flag. The
  // clone takes slot 0, so sharedMaterial() returns it too.
  if (!ownsFirst_) {
    materials_[0] = materials_[0] ? materials_[0]->Clone() : std::make_shared<Material>("Default-Material");
    ownsFirst_ = true;
  }
  return materials_[0];
}

const Material* Renderer::MaterialFor(int subMesh) const {
  if (materials_.empty()) return nullptr;
  // With 3 materials, sub-mesh 5 gives min(5, 2) = 2; a negative index gives the first.
  return materials_[std::min<size_t>(subMesh < 0 ? 0 : subMesh, materials_.size() - 1)].get();
}

std::shared_ptr<const Mesh> MeshRenderer::DrawnMesh() {
  auto filter = gameObject().GetComponent<MeshFilter>();
  return filter ? filter->drawnMesh() : nullptr;
}

void SkinVertices(const MeshData& mesh, std::span<const glm::mat4> boneMatrices, std::vector<glm::vec3>& positions,
                  std::vector<glm::vec3>& normals) {
  const size_t n = mesh.vertices.size();
  const bool skinned = mesh.boneWeights.size() == n;
  const bool withNormals = mesh.normals.size() == n;
  positions.resize(n);
  normals.resize(withNormals ? n : 0);
  const int bones = static_cast<int>(boneMatrices.size());
  for (size_t v = 0; v < n; ++v) {
    glm::mat4 m(0.0f);
    float total = 0;
    if (skinned) {
      const BoneWeight& w = mesh.boneWeights[v];
      for (int k = 0; k < 4; ++k) {
        const int b = w.boneIndex[k];
        if (w.weight[k] == 0 || b < 0 || b >= bones) continue;
        // Weights 0.75 and 0.25 on bones shifted by 4 and 0 along x shift the vertex by 3.
        m += boneMatrices[b] * w.weight[k];
        total += w.weight[k];
      }
    }
    // No slot was added, and the zero matrix would collapse the vertex to the origin.
    if (total == 0) m = glm::mat4(1.0f);
    positions[v] = glm::vec3(m * glm::vec4(mesh.vertices[v], 1.0f));
    if (withNormals) {
      // The 3x3 part leaves out translation, which must not affect a direction. A zero-length
      // result is kept, since dividing it would give NaN.
      const glm::vec3 t = glm::mat3(m) * mesh.normals[v];
      const float len = glm::length(t);
      normals[v] = len > 0 ? t / len : t;
    }
  }
}

std::vector<std::shared_ptr<Transform>> SkinnedMeshRenderer::bones() const {
  std::vector<std::shared_ptr<Transform>> out;
  out.reserve(bones_.size());
  for (const auto& bone : bones_) {
    auto t = bone.lock();
    // A lost bone keeps its slot as null, so later bones still line up with their bind poses.
    out.push_back(t && !t->IsDestroyed() ? t : nullptr);
  }
  return out;
}

void SkinnedMeshRenderer::SetBones(std::span<const std::shared_ptr<Transform>> bones) {
  bones_.assign(bones.begin(), bones.end());
}

void SkinnedMeshRenderer::BoneMatrices(std::vector<glm::mat4>& out) const {
  const auto& bindposes = sharedMesh_->bindposes();
  const glm::mat4 toLocal = transform().worldToLocalMatrix();
  // The caller must have checked that there is a shared mesh. Bind poses without a live bone keep
  // this identity.
  out.assign(bindposes.size(), glm::mat4(1.0f));
  for (size_t i = 0; i < bindposes.size() && i < bones_.size(); ++i) {
    auto bone = bones_[i].lock();
    // Read right to left: into the bone's space as bound, out to the world where the bone is now,
    // then into this renderer's space.
    if (bone && !bone->IsDestroyed()) out[i] = toLocal * bone->localToWorldMatrix() * bindposes[i];
  }
}

void SkinnedMeshRenderer::BakeMesh(Mesh& out) const {
  if (!sharedMesh_) {
    out.SetData({});
    return;
  }
  std::vector<glm::mat4> matrices;
  BoneMatrices(matrices);
  const Mesh& source = *sharedMesh_;
  if (&out == &source) {  // baking into the shared mesh itself would skin the skinned pose again
    Mesh copy;
    BakeMesh(copy);
    out.SetData(copy.data_);
    return;
  }
  // A mesh baked from this version of the source before keeps the attributes it copied.
  if (out.bakedFrom_ != source.GetInstanceID() || out.bakedVersion_ != source.version_) {
    out.data_ = source.data_;
    out.Changed();
    out.bakedFrom_ = source.GetInstanceID();
    out.bakedVersion_ = source.version_;
  }
  // Runs on every bake, because bones move without changing the source's version.
  SkinVertices(source.data_, matrices, out.data_.vertices, out.data_.normals);
}

}  // namespace engine::render
