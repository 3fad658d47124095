#pragma once
// The components that put meshes in the picture: a mesh filter holds an object's mesh, a
// mesh renderer draws it, a skinned-mesh renderer draws a mesh deformed by bones. A
// renderer draws sub-mesh i with material i (the last material for sub-meshes beyond
// them). Shared meshes and materials belong to their asset; mesh() and material() make
// this object's own copy on first use, so changes stay on it.
#include <memory>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/render/Mesh.h"
#include "engine/scene/Component.h"
#include "engine/scene/Material.h"
#include "engine/scene/Transform.h"

namespace engine::render {

class MeshFilter : public Component {
 public:
  const std::shared_ptr<Mesh>& sharedMesh() const { return sharedMesh_; }
  void SetSharedMesh(std::shared_ptr<Mesh> mesh);
  // This object's own copy of the shared mesh (an empty mesh when there is none).
  const std::shared_ptr<Mesh>& mesh();
  // The own copy when one was made, else the shared mesh.
  const std::shared_ptr<Mesh>& drawnMesh() const { return instance_ ? instance_ : sharedMesh_; }

 private:
  std::shared_ptr<Mesh> sharedMesh_, instance_;
};

class Renderer : public Component {
 public:
  const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
  void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials);
  std::shared_ptr<Material> sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }
  void SetSharedMaterial(std::shared_ptr<Material> material);
  // The first material as this renderer's own instance (made on first use).
  std::shared_ptr<Material> material();
  // The material a draw of that sub-mesh uses; nullptr when there are none.
  const Material* MaterialFor(int subMesh) const;
  // The mesh this renderer draws this frame (nullptr: nothing).
  virtual std::shared_ptr<const Mesh> DrawnMesh() = 0;

 private:
  std::vector<std::shared_ptr<Material>> materials_;
  bool ownsFirst_ = false;
};

class MeshRenderer : public Renderer {
 public:
  // The mesh of the object's mesh filter.
  std::shared_ptr<const Mesh> DrawnMesh() override;
};

// Linear blend skinning: each vertex is moved by the weighted sum of its bones'
// matrices (bone matrix = where the bone is × the inverse of where it was bound, both
// in the space the result is wanted in). Vertices without bone weights, or with weights
// summing to 0, stay where they are. `positions` and `normals` get one value per vertex
// (normals only when the mesh has them, renormalised).
void SkinVertices(const MeshData& mesh, std::span<const glm::mat4> boneMatrices, std::vector<glm::vec3>& positions,
                  std::vector<glm::vec3>& normals);

class SkinnedMeshRenderer : public Renderer {
 public:
  const std::shared_ptr<Mesh>& sharedMesh() const { return sharedMesh_; }
  void SetSharedMesh(std::shared_ptr<Mesh> mesh) { sharedMesh_ = std::move(mesh); }
  // Bone i moves the vertices weighted to bind pose i. A missing or destroyed bone
  // leaves its vertices at their bind pose.
  std::vector<std::shared_ptr<Transform>> bones() const;
  void SetBones(std::span<const std::shared_ptr<Transform>> bones);
  size_t boneCount() const { return bones_.size(); }

  // The current pose into `out` (replaced), in this renderer's own space: positions
  // and normals skinned, everything else copied from the shared mesh. Without a shared
  // mesh `out` becomes empty.
  void BakeMesh(Mesh& out) const;
  // The shared mesh: the counts of a draw do not depend on the pose, so the frame
  // loop bakes nothing.
  std::shared_ptr<const Mesh> DrawnMesh() override { return sharedMesh_; }

 private:
  void BoneMatrices(std::vector<glm::mat4>& out) const;
  std::shared_ptr<Mesh> sharedMesh_;
  std::vector<std::weak_ptr<Transform>> bones_;
};

}  // namespace engine::render
