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
  // Parallel vectors have nothing to turn; opposite ones no single plane to turn in:
  // both go straight (a flat arc of the UI flights stays on its line).
  const glm::vec3 axis = glm::cross(ua, ub);
  if (angle <= kTiny || glm::length(axis) <= kTiny) return glm::mix(a, b, t);
  return glm::angleAxis(angle * t, glm::normalize(axis)) * ua * length;
}

}  // namespace movemath
