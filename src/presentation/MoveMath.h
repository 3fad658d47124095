#pragma once
// Vector steps shared by the movement components, with the engine's conventions for
// the degenerate cases (a zero vector normalises to zero, a zero-length slerp is a lerp).
#include <glm/glm.hpp>

namespace movemath {

// v / |v|, or the zero vector when v is (nearly) zero.
glm::vec3 Normalized(const glm::vec3& v);

// From `from` towards `to` by at most `maxStep`; lands on `to` when it is that close.
glm::vec3 MoveTowards(const glm::vec3& from, const glm::vec3& to, float maxStep);

// Spherical interpolation of two vectors: the direction turns by the fraction `t`
// (clamped to 0..1) of the angle between them, the length goes linearly. t = 0 gives
// `a` and t = 1 gives `b` exactly. When either vector has no length there is no
// direction to turn and the result is the straight lerp; so it is for parallel and for
// opposite vectors (no single plane to turn in).
glm::vec3 Slerp(const glm::vec3& a, const glm::vec3& b, float t);

}  // namespace movemath
