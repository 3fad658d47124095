/*
 * Keeps a mesh's arrays consistent with each other as they are replaced. Check holds the rules;
 * SetData and CombineMeshes run it on a whole mesh, while bone weights, bind poses and triangles
 * are tried in a small probe first, so a refused value leaves the mesh as it was. SetVertices
 * refuses nothing and drops what no longer fits. Each successful change ends in Changed, which
 * resets the cached counts. When a mesh is built step by step, vertices go first and bind poses
 * before weights, because the later arrays are checked against the earlier ones.
 */
#include "engine/render/Mesh.h"

#include <cmath>
#include <algorithm>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/mat3x3.hpp>

#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace engine::render {
namespace {

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const glm::vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool Finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}
template <class T>
bool AllFinite(const std::vector<T>& values) {
  for (const T& v : values)
    if (!Finite(v)) return false;
  return true;
}

// GetTriangles returns a reference, so an invalid sub-mesh needs an empty list that outlives the
// call.
const std::vector<int32_t> kNoTriangles;

}  // namespace

// Returns the first broken rule as text, or an empty string when the data is consistent.
std::string Mesh::Check(const MeshData& d) {
  const size_t n = d.vertices.size();
  if (n > kMaxVertices) return Format("{0} vertices (at most {1})", n, kMaxVertices);
  // An optional array is either absent or has one entry per vertex, so code can index it by vertex
  // number once it is not empty.
  auto sized = [n](size_t size) { return size == 0 || size == n; };
  if (!sized(d.normals.size())) return Format("{0} normals for {1} vertices", d.normals.size(), n);
  if (!sized(d.uv.size())) return Format("{0} texture coordinates for {1} vertices", d.uv.size(), n);
  if (!sized(d.boneWeights.size())) return Format("{0} bone weights for {1} vertices", d.boneWeights.size(), n);
  if (d.bindposes.size() > kMaxBones) return Format("{0} bind poses (at most {1})", d.bindposes.size(), kMaxBones);
  if (d.subMeshes.size() > kMaxSubMeshes) return Format("{0} sub-meshes (at most {1})", d.subMeshes.size(), kMaxSubMeshes);
  if (!AllFinite(d.vertices) || !AllFinite(d.normals) || !AllFinite(d.uv) || !AllFinite(d.bindposes))
    return "a value that is not a finite number";
  size_t indices = 0;
  for (size_t s = 0; s < d.subMeshes.size(); ++s) {
    const auto& list = d.subMeshes[s];
    // The limit is on the sum over all sub-meshes, not on each list.
    indices += list.size();
    if (indices > kMaxIndices) return Format("more than {0} triangle indices", kMaxIndices);
    if (list.size() % 3 != 0) return Format("sub-mesh {0} has {1} indices, not whole triangles", s, list.size());
    // The negative test comes first, since a negative index cast to size_t would turn into a huge
    // number.
    for (int32_t i : list)
      if (i < 0 || static_cast<size_t>(i) >= n) return Format("sub-mesh {0} names vertex {1} of {2}", s, i, n);
  }
  for (const BoneWeight& w : d.boneWeights)
    for (int k = 0; k < 4; ++k) {
      if (!std::isfinite(w.weight[k]) || w.weight[k] < 0) return "a bone weight that is not a number >= 0";
      // A bone index counts only when its weight is above 0; unused slots may hold any number.
      if (w.weight[k] > 0 && (w.boneIndex[k] < 0 || static_cast<size_t>(w.boneIndex[k]) >= d.bindposes.size()))
        return Format("bone index {0} of {1} bind poses", w.boneIndex[k], d.bindposes.size());
    }
  return {};
}

// Replaces everything or nothing: on failure the old data stays and `error`, if given, gets the
// reason.
bool Mesh::SetData(MeshData data, std::string* error) {
  std::string why = Check(data);
  if (!why.empty()) {
    if (error) *error = why;
    return false;
  }
  data_ = std::move(data);
  Changed();
  return true;
}

// Has to follow every change to `data_`. The count cache gets one slot per sub-mesh, which
// SubMeshVertexCount relies on when it indexes it; -1 means not counted yet, as 0 is a real count
// for an empty list.
void Mesh::Changed() {
  subMeshVertexCounts_.assign(data_.subMeshes.size(), -1);
  ++version_;
  bakedFrom_ = 0;
}

int Mesh::TriangleCount(int subMesh) const { return static_cast<int>(GetTriangles(subMesh).size() / 3); }

int Mesh::TriangleCount() const {
  size_t n = 0;
  for (const auto& list : data_.subMeshes) n += list.size() / 3;
  return static_cast<int>(n);
}

// Counts the distinct vertices a sub-mesh uses, on first request, and keeps the result until
// Changed. The indices 0,1,2,0,2,3 give 4, not 6. An invalid sub-mesh gives 0.
int Mesh::SubMeshVertexCount(int subMesh) const {
  if (subMesh < 0 || subMesh >= subMeshCount()) return 0;
  // A reference into the cache, so that counting below stores the result although the method is
  // const.
  int& count = subMeshVertexCounts_[subMesh];
  if (count < 0) {
    const auto& list = data_.subMeshes[subMesh];
    std::vector<bool> seen(data_.vertices.size());
    count = 0;
    for (int32_t i : list)
      if (!seen[i]) seen[i] = true, ++count;
  }
  return count;
}

const std::vector<int32_t>& Mesh::GetTriangles(int subMesh) const {
  if (subMesh < 0 || subMesh >= subMeshCount()) return kNoTriangles;
  return data_.subMeshes[subMesh];
}

// Vertices beyond kMaxVertices are cut off. Normals, texture coordinates and weights survive only
// if their size equals the new count, so moving the vertices of a mesh keeps them.
void Mesh::SetVertices(std::vector<glm::vec3> vertices) {
  const size_t n = std::min(vertices.size(), kMaxVertices);
  vertices.resize(n);
  data_.vertices = std::move(vertices);
  auto fit = [n](auto& attribute) {
    if (attribute.size() != n) attribute.clear();
  };
  fit(data_.normals);
  fit(data_.uv);
  fit(data_.boneWeights);
  // One index out of range empties the whole sub-mesh: going from 4 vertices to 3 clears
  // 0,1,2,0,2,3 but keeps 0,1,2. The sub-mesh itself remains, so the numbering of the others
  // holds.
  for (auto& list : data_.subMeshes)
    for (int32_t i : list)
      if (static_cast<size_t>(i) >= n) {
        list.clear();
        // Clearing the list invalidates the loop's iterators, so the loop has to end here.
        break;
      }
  Changed();
}

namespace {
template <class T>
bool SetAttribute(MeshData& data, std::vector<T>& slot, std::vector<T> values, const char* what) {
  // An empty array is accepted and removes the attribute.
  if (!values.empty() && values.size() != data.vertices.size()) {
    Log::Warning(Format("Mesh: {0} {1} for {2} vertices, not set", values.size(), what, data.vertices.size()));
    return false;
  }
  slot = std::move(values);
  return true;
}
}  // namespace

bool Mesh::SetNormals(std::vector<glm::vec3> normals) {
  if (!SetAttribute(data_, data_.normals, std::move(normals), "normals")) return false;
  Changed();
  return true;
}
bool Mesh::SetUV(std::vector<glm::vec2> uv) {
  if (!SetAttribute(data_, data_.uv, std::move(uv), "texture coordinates")) return false;
  Changed();
  return true;
}

// The probe has the real vertex count and bind poses, so Check tests the weights against both.
// Bind poses therefore have to be set before weights that use them.
bool Mesh::SetBoneWeights(std::vector<BoneWeight> weights) {
  MeshData probe;
  probe.vertices.resize(data_.vertices.size());
  probe.bindposes = data_.bindposes;
  probe.boneWeights = std::move(weights);
  if (std::string why = Check(probe); !why.empty()) {
    Log::Warning("Mesh: bone weights not set: " + why);
    return false;
  }
  data_.boneWeights = std::move(probe.boneWeights);
  Changed();
  return true;
}

// The current weights go into the probe too: a list of 2 poses is refused while a weight above 0
// still names bone 2. Clearing the weights first lifts this.
bool Mesh::SetBindposes(std::vector<glm::mat4> bindposes) {
  MeshData probe;
  probe.vertices.resize(data_.vertices.size());
  probe.boneWeights = data_.boneWeights;
  probe.bindposes = std::move(bindposes);
  if (std::string why = Check(probe); !why.empty()) {
    Log::Warning("Mesh: bind poses not set: " + why);
    return false;
  }
  data_.bindposes = std::move(probe.bindposes);
  Changed();
  return true;
}

void Mesh::SetSubMeshCount(int count) {
  // A negative count becomes 0 before the conversion to size_t; -1 would otherwise turn into the
  // maximum. Added sub-meshes are empty, and surplus ones are dropped from the end.
  data_.subMeshes.resize(std::clamp<size_t>(count < 0 ? 0 : count, 0, kMaxSubMeshes));
  Changed();
}

bool Mesh::SetTriangles(std::vector<int32_t> triangles, int subMesh) {
  if (subMesh < 0 || subMesh >= subMeshCount()) {
    Log::Warning(Format("Mesh: sub-mesh {0} of {1}, triangles not set", subMesh, subMeshCount()));
    return false;
  }
  MeshData probe;
  probe.vertices.resize(data_.vertices.size());
  // The probe holds only the new list, so Check tests it against the vertex count without going
  // through the other sub-meshes.
  probe.subMeshes.push_back(std::move(triangles));
  if (std::string why = Check(probe); !why.empty()) {
    Log::Warning("Mesh: triangles not set: " + why);
    return false;
  }
  data_.subMeshes[subMesh] = std::move(probe.subMeshes[0]);
  Changed();
  return true;
}

std::shared_ptr<Mesh> Mesh::Clone() const {
  auto copy = std::make_shared<Mesh>(GetName());
  copy->data_ = data_;
  // Sizes the copy's count cache to the copied sub-meshes.
  copy->Changed();
  return copy;
}

// Joins the named sub-meshes into this mesh, as one sub-mesh or one per entry. The result is built
// apart in `out`, so a failure changes nothing and this mesh may itself be among the entries.
bool Mesh::CombineMeshes(std::span<const CombineInstance> entries, bool mergeSubMeshes, bool useMatrices,
                         std::string* error) {
  auto fail = [error](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  MeshData out;
  if (mergeSubMeshes) out.subMeshes.resize(1);
  // Which attributes the result has: those every entry's mesh has.
  bool normals = true, uv = true, weights = true;
  // A first pass over all entries, because an attribute missing from a later mesh must also be
  // left out for the earlier ones.
  for (size_t e = 0; e < entries.size(); ++e) {
    const CombineInstance& entry = entries[e];
    if (!entry.mesh) return fail(Format("combine entry {0} has no mesh", e));
    if (entry.subMeshIndex < 0 || entry.subMeshIndex >= entry.mesh->subMeshCount())
      return fail(Format("combine entry {0}: sub-mesh {1} of {2}", e, entry.subMeshIndex, entry.mesh->subMeshCount()));
    const MeshData& d = entry.mesh->data();
    normals = normals && d.normals.size() == d.vertices.size();
    uv = uv && d.uv.size() == d.vertices.size();
    weights = weights && d.boneWeights.size() == d.vertices.size() && !d.vertices.empty();
  }
  size_t base = 0, boneBase = 0, indices = 0;
  const CombineInstance* previous = nullptr;
  for (const CombineInstance& entry : entries) {
    const MeshData& d = entry.mesh->data();
    // Neighbouring entries with the same mesh and placement share one copy of the vertices and
    // differ only in triangles. Only the previous entry is compared: the order A, B, A copies A
    // twice.
    const bool shared = previous && previous->mesh == entry.mesh &&
                        (!useMatrices || previous->transform == entry.transform);
    if (!shared) {
      // After a mesh of 4 vertices and 2 bind poses, the next one's vertex 2 becomes 6 and its
      // bone 1 becomes 3.
      base = out.vertices.size();
      boneBase = out.bindposes.size();
      if (base + d.vertices.size() > kMaxVertices) return fail("the combined mesh has too many vertices");
      if (boneBase + d.bindposes.size() > kMaxBones) return fail("the combined mesh has too many bind poses");
      const glm::mat4& m = entry.transform;
      const glm::mat3 nm = glm::inverseTranspose(glm::mat3(m));
      for (const glm::vec3& v : d.vertices) out.vertices.push_back(useMatrices ? glm::vec3(m * glm::vec4(v, 1)) : v);
      if (normals)
        for (const glm::vec3& n : d.normals) {
          glm::vec3 t = useMatrices ? nm * n : n;
          // The division by the length also applies without matrices, so (0,0,2) comes out as
          // (0,0,1).
          const float len = glm::length(t);
          // A singular matrix (a zero scale) has no normal transform: the normal stays.
          out.normals.push_back(std::isfinite(len) && len > 0 ? t / len : n);
        }
      if (uv) out.uv.insert(out.uv.end(), d.uv.begin(), d.uv.end());
      if (weights)
        for (BoneWeight w : d.boneWeights) {
          for (int32_t& b : w.boneIndex) b += static_cast<int32_t>(boneBase);
          out.boneWeights.push_back(w);
        }
      out.bindposes.insert(out.bindposes.end(), d.bindposes.begin(), d.bindposes.end());
    }
    previous = &entry;
    if (!mergeSubMeshes) {
      if (out.subMeshes.size() >= kMaxSubMeshes) return fail("the combined mesh has too many sub-meshes");
      out.subMeshes.emplace_back();
    }
    // The last list is the single merged one or the one just added for this entry.
    auto& target = out.subMeshes.back();
    const auto& list = d.subMeshes[entry.subMeshIndex];
    indices += list.size();
    if (indices > kMaxIndices) return fail("the combined mesh has too many triangle indices");
    for (int32_t i : list) target.push_back(static_cast<int32_t>(base) + i);
  }
  // The inputs fitting together is not enough: a transform can still produce positions that are
  // not finite.
  std::string why = Check(out);
  if (!why.empty()) return fail("the combined mesh is not consistent: " + why);
  data_ = std::move(out);
  Changed();
  return true;
}

}  // namespace engine::render
