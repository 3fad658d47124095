#include "engine/platform/JavaMessages.h"

#include <mutex>
#include <vector>

namespace engine::java {

namespace {

struct Delayed {
  int framesLeft;
  std::string target, method, arg;
};

std::mutex g_mutex;
MessageSink g_sink;
std::vector<Delayed> g_delayed;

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
    std::lock_guard lock(g_mutex);
    g_delayed.push_back({afterFrames, std::move(target), std::move(method), std::move(arg)});
    return;
  }
  if (auto sink = Sink()) sink(std::move(target), std::move(method), std::move(arg));
}

void HandOverDueMessages() {
  std::vector<Delayed> due;
  {
    std::lock_guard lock(g_mutex);
    for (auto it = g_delayed.begin(); it != g_delayed.end();) {
      if (--it->framesLeft <= 0) {
        due.push_back(std::move(*it));
        it = g_delayed.erase(it);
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
  std::lock_guard lock(g_mutex);
  g_delayed.clear();
}

size_t DelayedMessageCount() {
  std::lock_guard lock(g_mutex);
  return g_delayed.size();
}

}  // namespace engine::java
