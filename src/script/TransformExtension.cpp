// TransformExtension: positions, Euler angles, scales and quaternions of a transform as
// separate numbers.
#include <cmath>
#include <optional>
#include <tuple>

#include "binding/Binding.h"
#include "engine/scene/Transform.h"
#include "script/SceneExtensions.h"

namespace GameHost {

namespace {

using engine::Transform;
using Vec3Get = glm::vec3 (Transform::*)() const;
using Vec3Set = void (Transform::*)(const glm::vec3&);
using QuatGet = glm::quat (Transform::*)() const;
using QuatSet = void (Transform::*)(const glm::quat&);

// The unit quaternion of four numbers, normalised in double precision; none for a zero
// or non-finite one, which would normalise to NaN (or silently to no rotation) and
// spread to every world value below the transform.
std::optional<glm::quat> UnitRotation(double x, double y, double z, double w) {
  const double length2 = x * x + y * y + z * z + w * w;
  if (!std::isfinite(length2) || !(length2 > 1e-24)) return std::nullopt;
  const double inverse = 1.0 / std::sqrt(length2);
  return glm::quat(static_cast<float>(w * inverse), static_cast<float>(x * inverse), static_cast<float>(y * inverse),
                   static_cast<float>(z * inverse));
}

struct Vec3Row {
  const char* getName;
  Vec3Get get;
  glm::vec3 fallback;
  const char* setName;  // null: read only
  Vec3Set set;
  bool angles;  // Euler angles: non-finite ones leave the rotation unchanged
};

const Vec3Row kVec3Rows[] = {
    {"RawGetLocalPosition", &Transform::localPosition, glm::vec3(0), "SetLocalPosition", &Transform::SetLocalPosition, false},
    {"RawGetPosition", &Transform::position, glm::vec3(0), "SetPosition", &Transform::SetPosition, false},
    {"RawGetlocalEulerAngles", &Transform::localEulerAngles, glm::vec3(0), "SetLocalEulerAngles",
     &Transform::SetLocalEulerAngles, true},
    {"RawGetEulerAngles", &Transform::eulerAngles, glm::vec3(0), "SetEulerAngles", &Transform::SetEulerAngles, true},
    {"RawGetLocalScale", &Transform::localScale, glm::vec3(1), "SetLocalScale", &Transform::SetLocalScale, false},
    {"RawGetLossyScale", &Transform::lossyScale, glm::vec3(1), nullptr, nullptr, false},
};

struct QuatRow {
  const char* getName;
  QuatGet get;
  const char* setName;
  QuatSet set;
};

const QuatRow kQuatRows[] = {
    {"RawGetLocalRotation", &Transform::localRotation, "SetLocalRotation", &Transform::SetLocalRotation},
    {"RawGetRotation", &Transform::rotation, "SetRotation", &Transform::SetRotation},
};

}  // namespace

void BindTransformExtension(lua_State* L) {
  auto cls = binding::Extend<Transform>(L);
  for (const Vec3Row& row : kVec3Rows) {
    cls.Method(row.getName, [get = row.get, fallback = row.fallback](Transform* t) {
      const glm::vec3 v = t ? (t->*get)() : fallback;
      return std::tuple(v.x, v.y, v.z);
    });
    if (!row.setName) continue;
    cls.Method(row.setName, [set = row.set, angles = row.angles](Transform* t, float x, float y, float z) {
      if (!t) return;
      if (angles && !(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) return;
      (t->*set)(glm::vec3(x, y, z));
    });
  }
  for (const QuatRow& row : kQuatRows) {
    cls.Method(row.getName, [get = row.get](Transform* t) {
      const glm::quat q = t ? (t->*get)() : glm::quat(1, 0, 0, 0);
      return std::tuple(q.x, q.y, q.z, q.w);
    });
    cls.Method(row.setName, [set = row.set](Transform* t, double x, double y, double z, double w) {
      if (!t) return;
      if (auto q = UnitRotation(x, y, z, w)) (t->*set)(*q);
    });
  }
}

}  // namespace GameHost
