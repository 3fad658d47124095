/*
 * Describes shapes as plain data and turns a description into a Bullet shape. The factories set
 * the fields of their kind and check nothing; BuildBulletShape asks Problem first, so a bad
 * description throws there before anything is built. The center takes no part in the check or the
 * build: whoever places the body has to apply it.
 */
#include "engine/physics/ColliderShape.h"

#include <stdexcept>

#include <btBulletCollisionCommon.h>

namespace engine {

ColliderShape ColliderShape::Box(glm::vec3 size, glm::vec3 center) {
  ColliderShape s;
  s.kind = Kind::Box;
  s.size = size;
  s.center = center;
  return s;
}

ColliderShape ColliderShape::Sphere(float radius, glm::vec3 center) {
  ColliderShape s;
  s.kind = Kind::Sphere;
  s.radius = radius;
  s.center = center;
  return s;
}

ColliderShape ColliderShape::Capsule(float radius, float height, glm::vec3 center) {
  ColliderShape s;
  s.kind = Kind::Capsule;
  s.radius = radius;
  s.height = height;
  s.center = center;
  return s;
}

ColliderShape ColliderShape::Mesh(std::vector<glm::vec3> vertices, std::vector<uint32_t> indices) {
  ColliderShape s;
  s.kind = Kind::Mesh;
  s.vertices = std::move(vertices);
  s.indices = std::move(indices);
  return s;
}

std::string ColliderShape::Problem() const {
  // NaN fails the comparison with zero, and infinity passes it but fails isfinite.
  auto positive = [](float v) { return v > 0.0f && std::isfinite(v); };
  switch (kind) {
    case Kind::Box:
      if (!positive(size.x) || !positive(size.y) || !positive(size.z)) return "a box needs a size above zero";
      break;
    case Kind::Sphere:
      if (!positive(radius)) return "a sphere needs a radius above zero";
      break;
    case Kind::Capsule:
      // A height of exactly twice the radius is allowed: the straight part is then 0 and the
      // capsule is a sphere.
      if (!positive(radius) || !std::isfinite(height) || height < 2.0f * radius)
        return "a capsule needs a radius above zero and a height of at least twice the radius";
      break;
    case Kind::Mesh:
      // Together with the range check below, this lets BuildBulletShape read indices in threes and
      // look up vertices without checks of its own.
      if (indices.empty() || indices.size() % 3 != 0) return "a mesh needs whole triangles (three indices each)";
      for (uint32_t i : indices)
        if (i >= vertices.size()) return "a mesh index is past the last vertex";
      break;
  }
  return {};
}

// Defined here because the header only declares the Bullet types, and unique_ptr needs them
// complete to delete them.
BulletShape::BulletShape() = default;
BulletShape::~BulletShape() = default;
BulletShape::BulletShape(BulletShape&&) noexcept = default;
BulletShape& BulletShape::operator=(BulletShape&&) noexcept = default;

BulletShape BuildBulletShape(const ColliderShape& s) {
  if (std::string problem = s.Problem(); !problem.empty()) throw std::invalid_argument(problem);
  BulletShape out;
  switch (s.kind) {
    case ColliderShape::Kind::Box:
      // Bullet takes half extents: a size of (2, 4, 6) becomes (1, 2, 3).
      out.shape = std::make_unique<btBoxShape>(btVector3(s.size.x, s.size.y, s.size.z) * 0.5f);
      break;
    case ColliderShape::Kind::Sphere:
      out.shape = std::make_unique<btSphereShape>(s.radius);
      break;
    case ColliderShape::Kind::Capsule:
      // Bullet measures a capsule's height between the centres of its caps: radius 0.5 and full
      // height 2 give 1.
      out.shape = std::make_unique<btCapsuleShape>(s.radius, s.height - 2.0f * s.radius);
      break;
    case ColliderShape::Kind::Mesh: {
      // The shape keeps a pointer to this mesh instead of a copy, so the mesh must live as long as
      // the shape. Being on the heap, it stays at its address when the BulletShape is moved.
      out.mesh = std::make_unique<btTriangleMesh>();
      auto v = [&](uint32_t i) { return btVector3(s.vertices[i].x, s.vertices[i].y, s.vertices[i].z); };
      for (size_t i = 0; i < s.indices.size(); i += 3)
        out.mesh->addTriangle(v(s.indices[i]), v(s.indices[i + 1]), v(s.indices[i + 2]));
      out.shape = std::make_unique<btBvhTriangleMeshShape>(out.mesh.get(), true);
      break;
    }
  }
  return out;
}

}  // namespace engine
