#pragma once
// One-shot sounds. The headless engine has no sound device: a sound played is recorded
// (clip name, world position, volume, frame) and logged at info level as
// "Audio: CLIP at (x, y, z) volume v", so tests and runs can tell what was heard. The
// newest kMaxKept records are kept; playedCount counts them all. Game thread only.
#include <cstdint>
#include <deque>
#include <string>

#include <glm/glm.hpp>

namespace engine {

struct PlayedSound {
  std::string clip;
  glm::vec3 position{0.0f};
  float volume = 1.0f;
  uint64_t frame = 0;
};

class OneShotAudio {
 public:
  static constexpr size_t kMaxKept = 1000;
  // Volume is clamped to 0..1 (not a number: 0). An empty clip name plays nothing.
  static void PlayClipAtPoint(const std::string& clip, const glm::vec3& position, float volume = 1.0f);
  static const std::deque<PlayedSound>& played();
  static uint64_t playedCount();
};

}  // namespace engine
