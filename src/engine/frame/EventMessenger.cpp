#include "engine/frame/EventMessenger.h"

#include <vector>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/ProcessState.h"

namespace engine {

namespace {
struct Listener {
  EventMessenger::ListenerId id;
  std::string event;
  std::function<void()> fn;
};
struct Listeners {
  std::vector<Listener> all;
  EventMessenger::ListenerId nextId = 1;
};
Listeners& TheListeners() { return ProcessState::Get<Listeners>(); }
}  // namespace

EventMessenger::ListenerId EventMessenger::AddListener(const std::string& event, std::function<void()> listener) {
  auto& listeners = TheListeners();
  listeners.all.push_back({listeners.nextId, event, std::move(listener)});
  return listeners.nextId++;
}

void EventMessenger::RemoveListener(ListenerId id) {
  std::erase_if(TheListeners().all, [id](const Listener& l) { return l.id == id; });
}

int EventMessenger::Broadcast(const std::string& event) {
  std::vector<Listener> now;
  for (auto& l : TheListeners().all)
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

}  // namespace engine
