#pragma once
// The event messenger: named events without arguments broadcast to the listeners
// registered for them, at once, in registration order. Game thread only.
#include <cstdint>
#include <functional>
#include <string>

namespace engine {

class EventMessenger {
 public:
  using ListenerId = uint64_t;
  static ListenerId AddListener(const std::string& event, std::function<void()> listener);
  static void RemoveListener(ListenerId id);
  // Calls every listener of `event`; a listener added or removed meanwhile takes effect
  // from the next broadcast. Returns how many were called.
  static int Broadcast(const std::string& event);
};

}  // namespace engine
