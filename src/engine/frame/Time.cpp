/*
 * Keeps the frame clock: Advance moves it by one step, and the delta, time and frame getters
 * return what that step left, so they agree for the whole frame. The wall-clock reading is
 * separate and comes from the steady clock, counted from when the state was created.
 */
#include "engine/frame/Time.h"

#include <chrono>
#include "engine/base/ProcessState.h"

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
TimeState& TheTime() { return ProcessState::Get<TimeState>(); }
}  // namespace

double Time::deltaTime() { return TheTime().delta; }
double Time::unscaledDeltaTime() { return TheTime().unscaledDelta; }
double Time::time() { return TheTime().time; }
double Time::unscaledTime() { return TheTime().unscaledTime; }
uint64_t Time::frameCount() { return TheTime().frame; }
double Time::timeScale() { return TheTime().scale; }
void Time::SetTimeScale(double scale) { TheTime().scale = scale < 0 ? 0 : scale; }

double Time::realtimeSinceStartup() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - TheTime().start).count();
}

void Time::Advance(double unscaledDelta) {
  TheTime().frame++;
  TheTime().unscaledDelta = unscaledDelta;
  TheTime().delta = unscaledDelta * TheTime().scale;
  TheTime().unscaledTime += unscaledDelta;
  // With a scale of 0.5, a step of 0.02 adds 0.01 here and 0.02 to the unscaled time.
  TheTime().time += TheTime().delta;
}

}  // namespace engine
