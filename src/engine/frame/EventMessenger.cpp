/*
 * Keeps named listeners in one process-wide list and calls the matching ones when an event is
 * broadcast. Both AddListener overloads build the same record with at most one of its two
 * callbacks set. Both Broadcast overloads end in Send, which tells the kinds apart by whether the
 * float callback is set.
 */
#include "engine/frame/EventMessenger.h"

#include <optional>
#include <vector>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/ProcessState.h"

namespace engine {

namespace {
struct Listener {
  EventMessenger::ListenerId id;
  std::string event;
  std::function<void()> plain;
  std::function<void(float)> withFloat;
};
struct Listeners {
  std::vector<Listener> all;
  EventMessenger::ListenerId nextId = 1;
};
Listeners& TheListeners() { return ProcessState::Get<Listeners>(); }

EventMessenger::ListenerId Add(Listener listener) {
  auto& listeners = TheListeners();
  listener.id = listeners.nextId++;
  listeners.all.push_back(std::move(listener));
  return listeners.all.back().id;
}

// One broadcast: `value` none for an event without data.
int Send(const std::string& event, std::optional<float> value) {
  // Matching listeners are copied first, so a callback may add or remove listeners without
  // invalidating the loop. One removed by an earlier callback is therefore still called this time.
  std::vector<Listener> now;
  for (auto& l : TheListeners().all)
    if (l.event == event) now.push_back(l);
  int called = 0;
  for (auto& l : now) {
    const bool takesFloat = static_cast<bool>(l.withFloat);
    // For a broadcast of 0.5 to a listener without data, takesFloat is false and has_value() is
    // true, so it is skipped and not counted.
    if (takesFloat != value.has_value()) {
      Log::Warning(Format("A listener of event {0} takes {1}, the broadcast {2}", event,
                          takesFloat ? "a float" : "no data", value ? "sends a float" : "sends no data"));
      continue;
    }
    try {
      if (value) l.withFloat(*value);
      else if (l.plain) l.plain();
      // Reached only when the callback did not throw; a listener that fails is logged, left out of
      // the count, and the next one still runs.
      ++called;
    } catch (const std::exception& e) {
      Log::Error(Format("A listener of event {0} failed: {1}", event, e.what()));
    }
  }
  return called;
}
}  // namespace

EventMessenger::ListenerId EventMessenger::AddListener(const std::string& event, std::function<void()> listener) {
  return Add({0, event, std::move(listener), nullptr});
}

EventMessenger::ListenerId EventMessenger::AddListener(const std::string& event,
                                                       std::function<void(float)> listener) {
  if (!listener) return Add({0, event, std::function<void()>(), nullptr});
  return Add({0, event, nullptr, std::move(listener)});
}

void EventMessenger::RemoveListener(ListenerId id) {
  std::erase_if(TheListeners().all, [id](const Listener& l) { return l.id == id; });
}

int EventMessenger::Broadcast(const std::string& event) { return Send(event, std::nullopt); }
int EventMessenger::Broadcast(const std::string& event, float value) { return Send(event, value); }

}  // namespace engine
