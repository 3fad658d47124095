#include "engine/profiling/Recorder.h"

namespace engine::profiling {

Recorder::Recorder(Category category, const std::string& name, int /*capacity*/, bool start)
    : id_(Statistics::Declare(category, name)) {
  if (start) Start();
}

Recorder::~Recorder() { Dispose(); }

void Recorder::Start() {
  if (running_ || disposed_) return;
  running_ = true;
  startFrame_ = Statistics::FrameCount();
  Statistics::Watch(id_);
}

void Recorder::Stop() {
  if (!running_) return;
  kept_ = LastValue();
  running_ = false;
  Statistics::Unwatch(id_);
}

void Recorder::Dispose() {
  Stop();
  disposed_ = true;
  kept_ = 0;
}

int64_t Recorder::LastValue() const {
  if (!running_) return kept_;
  return Statistics::FrameCount() > startFrame_ ? Statistics::LastValue(id_) : 0;
}

}  // namespace engine::profiling
