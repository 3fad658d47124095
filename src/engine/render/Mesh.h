#pragma once
// A mesh: vertex attributes (positions, normals, texture coordinates, bone weights), the
// bind poses of its bones, and sub-meshes, each a triangle list of vertex indices. An
// attribute is either empty or has one value per vertex. Meshes are plain data: the
// renderer reads them, skinning and combining make new ones and never change a source.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/scene/Object.h"

namespace engine::render {

// Up to four bones move a vertex; unused slots have weight 0.
struct BoneWeight {
  std::array<int32_t, 4> boneIndex{0, 0, 0, 0};
  std::array<float, 4> weight{0, 0, 0, 0};
  bool operator==(const BoneWeight&) const = default;
};

struct MeshData {
  std::vector<glm::vec3> vertices;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uv;
  std::vector<BoneWeight> boneWeights;
  std::vector<glm::mat4> bindposes;
  std::vector<std::vector<int32_t>> subMeshes;  // triangle lists
  bool operator==(const MeshData&) const = default;
};

class Mesh;

// One entry of CombineMeshes: a sub-mesh of a mesh, placed by a matrix.
struct CombineInstance {
  std::shared_ptr<const Mesh> mesh;
  int subMeshIndex = 0;
  glm::mat4 transform{1.0f};
};

class Mesh : public Object {
 public:
  // Limits of one mesh, so that a hostile asset cannot ask for unbounded memory.
  static constexpr size_t kMaxVertices = 1u << 22;
  static constexpr size_t kMaxIndices = 3u << 22;
  static constexpr size_t kMaxSubMeshes = 256;
  static constexpr size_t kMaxBones = 1024;

  explicit Mesh(std::string name = "Mesh") : Object(std::move(name)) {}
  const char* TypeName() const override { return "Mesh"; }

  const MeshData& data() const { return data_; }
  // Replaces everything; false (with `error`) when the data is not consistent (see Check).
  bool SetData(MeshData data, std::string* error = nullptr);

  int vertexCount() const { return static_cast<int>(data_.vertices.size()); }
  int subMeshCount() const { return static_cast<int>(data_.subMeshes.size()); }
  // Triangles of one sub-mesh (0 when out of range) and of all of them.
  int TriangleCount(int subMesh) const;
  int TriangleCount() const;
  // The distinct vertices one sub-mesh's triangles use (what a draw of it processes).
  int SubMeshVertexCount(int subMesh) const;

  const std::vector<glm::vec3>& vertices() const { return data_.vertices; }
  const std::vector<glm::vec3>& normals() const { return data_.normals; }
  const std::vector<glm::vec2>& uv() const { return data_.uv; }
  const std::vector<BoneWeight>& boneWeights() const { return data_.boneWeights; }
  const std::vector<glm::mat4>& bindposes() const { return data_.bindposes; }
  // An empty list when out of range.
  const std::vector<int32_t>& GetTriangles(int subMesh) const;

  // Setters keep the mesh consistent: each returns false (logged, nothing changed) when
  // the new values do not fit the vertices.
  void SetVertices(std::vector<glm::vec3> vertices);  // drops triangles that no longer fit
  bool SetNormals(std::vector<glm::vec3> normals);
  bool SetUV(std::vector<glm::vec2> uv);
  bool SetBoneWeights(std::vector<BoneWeight> weights);
  bool SetBindposes(std::vector<glm::mat4> bindposes);
  void SetSubMeshCount(int count);
  bool SetTriangles(std::vector<int32_t> triangles, int subMesh);

  // A copy with its own data and the same name.
  std::shared_ptr<Mesh> Clone() const;

  // Replaces this mesh by the entries combined: each entry's vertices (transformed by
  // its matrix when `useMatrices`; normals by the matrix's inverse transpose) and the
  // triangles of its sub-mesh. With `mergeSubMeshes` every triangle goes into one
  // sub-mesh, else each entry is a sub-mesh of its own. Bone weights and bind poses
  // are concatenated, bone indices moved past the bind poses before them. Consecutive
  // entries of the same mesh with the same matrix share one copy of its vertices and
  // bind poses (a part's sub-meshes). Source meshes are only read. False (with
  // `error`, this mesh unchanged) on an entry without mesh, a sub-mesh out of range,
  // or a result over the limits.
  bool CombineMeshes(std::span<const CombineInstance> entries, bool mergeSubMeshes = true,
                     bool useMatrices = true, std::string* error = nullptr);

  // Why the data is not a consistent mesh, or empty when it is: attribute sizes, the
  // limits, triangle lists of whole triangles with indices inside the vertices, bone
  // indices inside the bind poses, finite values.
  static std::string Check(const MeshData& data);

 private:
  friend class SkinnedMeshRenderer;  // bakes poses into a mesh's vertices in place
  MeshData data_;
  mutable std::vector<int> subMeshVertexCounts_;  // cached, -1: not counted yet
  uint64_t version_ = 0;                          // counts changes
  // A baked mesh: the source and its version whose other attributes it holds.
  uint64_t bakedFrom_ = 0, bakedVersion_ = 0;
  void Changed();
};

}  // namespace engine::render
