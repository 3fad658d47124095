#pragma once
// The event messenger: named events broadcast to the listeners registered for them, at
// once, in registration order. An event carries no data or one float: a listener takes
// the one or the other, and a broadcast reaches only the listeners of its own kind (a
// listener of the other kind is skipped with a warning, as a sender and a receiver that
// disagree on the event). Game thread only.
#include <cstdint>
#include <functional>
#include <string>

namespace engine {

class EventMessenger {
 public:
  using ListenerId = uint64_t;
  static ListenerId AddListener(const std::string& event, std::function<void()> listener);
  static ListenerId AddListener(const std::string& event, std::function<void(float)> listener);
  static void RemoveListener(ListenerId id);
  // Calls every listener of `event`; a listener added or removed meanwhile takes effect
  // from the next broadcast. Returns how many were called.
  static int Broadcast(const std::string& event);
  static int Broadcast(const std::string& event, float value);
};

}  // namespace engine
