#pragma once
// The engine's random number generator: one process-wide generator, seeded from the
// system at start and re-seedable (tests). Game thread only.
#include <cstdint>

namespace engine {

class Random {
 public:
  static void InitState(uint64_t seed);
  // An integer from `min` inclusive to `max` exclusive; `min` when the range is empty.
  // A reversed range (max < min) yields a value from max exclusive to min inclusive.
  static int32_t Range(int32_t min, int32_t max);
  // A float from `min` to `max`, both inclusive (either order).
  static float Range(float min, float max);
  // A float from 0 to 1, both inclusive.
  static float Value();
};

}  // namespace engine
