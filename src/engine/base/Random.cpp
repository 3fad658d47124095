#include "engine/base/Random.h"

#include <random>


namespace engine {

namespace {
std::mt19937_64& Generator() {
  static std::mt19937_64 generator{std::random_device{}()};
  return generator;
}
}  // namespace

void Random::InitState(uint64_t seed) { Generator().seed(seed); }

int32_t Random::Range(int32_t min, int32_t max) {
  if (min == max) return min;
  // Drawn over the half-open span in 64 bits, so the full int32 range cannot overflow.
  int64_t lo = min < max ? min : int64_t{max} + 1;
  int64_t hi = min < max ? int64_t{max} - 1 : min;
  std::uniform_int_distribution<int64_t> pick(lo, hi);
  return static_cast<int32_t>(pick(Generator()));
}

float Random::Value() {
  // 24 random bits over [0, 2^24], so both ends are reachable.
  std::uniform_int_distribution<uint32_t> pick(0, 1u << 24);
  return static_cast<float>(pick(Generator())) / static_cast<float>(1u << 24);
}

float Random::Range(float min, float max) {
  float v = min + (max - min) * Value();
  // Rounding may step just past an end; keep the result inside the closed range.
  float lo = min < max ? min : max, hi = min < max ? max : min;
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace engine
