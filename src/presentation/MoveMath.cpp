#include "presentation/MoveMath.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

namespace movemath {

namespace {
constexpr float kTiny = 1e-5f;
}

glm::vec3 Normalized(const glm::vec3& v) {
  const float length = glm::length(v);
  return length > kTiny ? v / length : glm::vec3(0.0f);
}

glm::vec3 MoveTowards(const glm::vec3& from, const glm::vec3& to, float maxStep) {
  const glm::vec3 d = to - from;
  const float distance = glm::length(d);
  if (distance == 0.0f || distance <= maxStep) return to;
  return from + d / distance * maxStep;
}

glm::vec3 Slerp(const glm::vec3& a, const glm::vec3& b, float t) {
  if (!(t > 0.0f)) return a;  // NaN too
  if (t >= 1.0f) return b;
  const float la = glm::length(a), lb = glm::length(b);
  if (la <= kTiny || lb <= kTiny) return glm::mix(a, b, t);
  const glm::vec3 ua = a / la, ub = b / lb;
  const float angle = std::acos(std::clamp(glm::dot(ua, ub), -1.0f, 1.0f));
  const float length = la + (lb - la) * t;
  if (angle <= kTiny) return glm::mix(ua, ub, t) * length;
  glm::vec3 axis = glm::cross(ua, ub);
  if (glm::length(axis) <= kTiny) {
    // Opposite: any perpendicular axis would do; the z axis, made perpendicular to a.
    axis = glm::vec3(0, 0, 1) - ua.z * ua;
    if (glm::length(axis) <= kTiny) axis = glm::vec3(0, 1, 0) - ua.y * ua;
  }
  return glm::angleAxis(angle * t, glm::normalize(axis)) * ua * length;
}

}  // namespace movemath
