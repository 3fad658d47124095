/*
 * Appends each requested sound to a bounded queue in the process state and logs it. The total is
 * counted apart from the queue, so it keeps growing after old records are dropped.
 */
#include "engine/scene/OneShotAudio.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/ProcessState.h"
#include "engine/frame/Time.h"

namespace engine {

namespace {
struct PlayedSounds {
  std::deque<PlayedSound> kept;
  uint64_t count = 0;
};
PlayedSounds& Sounds() { return ProcessState::Get<PlayedSounds>(); }
}  // namespace

void OneShotAudio::PlayClipAtPoint(const std::string& clip, const glm::vec3& position, float volume) {
  if (clip.empty()) return;
  // NaN is handled first because std::clamp would hand it back unchanged, as its comparisons are
  // all false.
  volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
  auto& sounds = Sounds();
  sounds.kept.push_back({clip, position, volume, Time::frameCount()});
  if (sounds.kept.size() > kMaxKept) sounds.kept.pop_front();
  ++sounds.count;
  Log::Info(Format("Audio: {0} at ({1:f2}, {2:f2}, {3:f2}) volume {4:f2}", Log::Excerpt(clip), position.x, position.y,
                   position.z, volume));
}

const std::deque<PlayedSound>& OneShotAudio::played() { return Sounds().kept; }
uint64_t OneShotAudio::playedCount() { return Sounds().count; }

}  // namespace engine
