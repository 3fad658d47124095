#pragma once
// The shape of a physics body: box, sphere, capsule (upright, along Y) or triangle
// mesh, placed at `center` in the object's local frame. Sizes are in world units and
// are not scaled by the object's Transform.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

class btCollisionShape;
class btTriangleMesh;

namespace engine {

struct ColliderShape {
  enum class Kind { Box, Sphere, Capsule, Mesh };
  Kind kind = Kind::Box;
  glm::vec3 center{0.0f};
  glm::vec3 size{1.0f};   // box: full extents
  float radius = 0.5f;    // sphere, capsule
  float height = 2.0f;    // capsule: full height, caps included (at least 2 * radius)
  std::vector<glm::vec3> vertices;  // mesh
  std::vector<uint32_t> indices;    // mesh: three per triangle

  static ColliderShape Box(glm::vec3 size, glm::vec3 center = glm::vec3(0.0f));
  static ColliderShape Sphere(float radius, glm::vec3 center = glm::vec3(0.0f));
  static ColliderShape Capsule(float radius, float height, glm::vec3 center = glm::vec3(0.0f));
  static ColliderShape Mesh(std::vector<glm::vec3> vertices, std::vector<uint32_t> indices);

  // Empty when the shape can be built; else why not (a size not above zero, a mesh
  // index out of range or not a whole number of triangles).
  std::string Problem() const;
};

// A built Bullet shape with what it points into (a mesh's triangles).
struct BulletShape {
  std::unique_ptr<btTriangleMesh> mesh;
  std::unique_ptr<btCollisionShape> shape;
  BulletShape();
  ~BulletShape();
  BulletShape(BulletShape&&) noexcept;
  BulletShape& operator=(BulletShape&&) noexcept;
};

// Throws std::invalid_argument with the Problem() of a shape that cannot be built.
BulletShape BuildBulletShape(const ColliderShape& shape);

}  // namespace engine
