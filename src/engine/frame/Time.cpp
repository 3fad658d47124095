#include "engine/frame/Time.h"

#include <chrono>

namespace engine {

namespace {
struct TimeState {
  double delta = 0;
  double unscaledDelta = 0;
  double time = 0;
  double unscaledTime = 0;
  double scale = 1;
  uint64_t frame = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
TimeState g_time;
}  // namespace

double Time::deltaTime() { return g_time.delta; }
double Time::unscaledDeltaTime() { return g_time.unscaledDelta; }
double Time::time() { return g_time.time; }
double Time::unscaledTime() { return g_time.unscaledTime; }
uint64_t Time::frameCount() { return g_time.frame; }
double Time::timeScale() { return g_time.scale; }
void Time::SetTimeScale(double scale) { g_time.scale = scale < 0 ? 0 : scale; }

double Time::realtimeSinceStartup() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_time.start).count();
}

void Time::Reset() { g_time = TimeState{}; }

void Time::Advance(double unscaledDelta) {
  g_time.frame++;
  g_time.unscaledDelta = unscaledDelta;
  g_time.delta = unscaledDelta * g_time.scale;
  g_time.unscaledTime += unscaledDelta;
  g_time.time += g_time.delta;
}

}  // namespace engine
