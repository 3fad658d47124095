#include "engine/frame/EventMessenger.h"

#include <vector>

#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace engine {

namespace {
struct Listener {
  EventMessenger::ListenerId id;
  std::string event;
  std::function<void()> fn;
};
std::vector<Listener> g_listeners;
EventMessenger::ListenerId g_nextId = 1;
}  // namespace

EventMessenger::ListenerId EventMessenger::AddListener(const std::string& event, std::function<void()> listener) {
  g_listeners.push_back({g_nextId, event, std::move(listener)});
  return g_nextId++;
}

void EventMessenger::RemoveListener(ListenerId id) {
  std::erase_if(g_listeners, [id](const Listener& l) { return l.id == id; });
}

int EventMessenger::Broadcast(const std::string& event) {
  std::vector<Listener> now;
  for (auto& l : g_listeners)
    if (l.event == event) now.push_back(l);
  for (auto& l : now) {
    try {
      if (l.fn) l.fn();
    } catch (const std::exception& e) {
      Log::Error(Format("A listener of event {0} failed: {1}", event, e.what()));
    }
  }
  return static_cast<int>(now.size());
}

void EventMessenger::Reset() { g_listeners.clear(); }

}  // namespace engine
