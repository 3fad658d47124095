#include "engine/platform/JavaMessages.h"

#include <mutex>
#include <vector>
#include "engine/base/ProcessState.h"

namespace engine::java {

namespace {

struct Delayed {
  int framesLeft;
  std::string target, method, arg;
};

std::mutex g_mutex;
MessageSink g_sink;  // kept across resets: the engine installs it once
using DelayedList = Locked<std::vector<Delayed>>;
DelayedList& TheDelayed() { return ProcessState::Get<DelayedList>(); }

MessageSink Sink() {
  std::lock_guard lock(g_mutex);
  return g_sink;
}

}  // namespace

void SetMessageSink(MessageSink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

void SendMessageToEngine(std::string target, std::string method, std::string arg, int afterFrames) {
  if (afterFrames > 0) {
    auto& delayed = TheDelayed();
    std::lock_guard lock(delayed.mutex);
    delayed.value.push_back({afterFrames, std::move(target), std::move(method), std::move(arg)});
    return;
  }
  if (auto sink = Sink()) sink(std::move(target), std::move(method), std::move(arg));
}

void HandOverDueMessages() {
  std::vector<Delayed> due;
  {
    auto& delayed = TheDelayed();
    std::lock_guard lock(delayed.mutex);
    for (auto it = delayed.value.begin(); it != delayed.value.end();) {
      if (--it->framesLeft <= 0) {
        due.push_back(std::move(*it));
        it = delayed.value.erase(it);
      } else {
        ++it;
      }
    }
  }
  auto sink = Sink();
  if (!sink) return;
  for (auto& m : due) sink(std::move(m.target), std::move(m.method), std::move(m.arg));
}

void ClearDelayedMessages() {
  auto& delayed = TheDelayed();
  std::lock_guard lock(delayed.mutex);
  delayed.value.clear();
}

size_t DelayedMessageCount() {
  auto& delayed = TheDelayed();
  std::lock_guard lock(delayed.mutex);
  return delayed.value.size();
}

}  // namespace engine::java
