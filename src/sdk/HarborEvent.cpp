/*
 * Keeps each slot's handlers as an immutable list behind one atomic shared pointer: readers take a
 * snapshot and writers swap in a changed copy, so no lock is held while handlers run. It also
 * turns SDK property values into their names.
 */
#include "sdk/HarborEvent.h"

#include <algorithm>

#include "sdk/PropEnum.h"

namespace GameHost {

namespace {
// Ids start at 1 because Subscribe returns 0 for an empty handler; Unsubscribe(0) therefore
// matches nothing.
std::atomic<HandlerSlot::SubscriptionId> g_nextId{1};
}

void HandlerSlot::Set(SdkHandler handler) {
  if (!handler) {
    chain_.store(nullptr);
    return;
  }
  // The id drawn here is not returned, so this handler leaves the slot only through another Set.
  chain_.store(std::make_shared<const Chain>(Chain{{g_nextId++, std::move(handler)}}));
}

bool HandlerSlot::HasHandler() const {
  auto chain = chain_.load();
  return chain && !chain->empty();
}

bool HandlerSlot::Invoke(const std::string& payload) const {
  auto chain = chain_.load();  // a handler may change the slot; this call keeps its chain
  if (!chain || chain->empty()) return false;
  for (const auto& [id, handler] : *chain) handler(payload);
  return true;
}

HandlerSlot::SubscriptionId HandlerSlot::Subscribe(SdkHandler handler) {
  if (!handler) return 0;
  const SubscriptionId id = g_nextId++;
  auto seen = chain_.load();
  for (;;) {
    auto next = std::make_shared<Chain>(seen ? *seen : Chain{});
    // The handler is copied, not moved: a failed exchange reloads `seen` and the loop needs the
    // handler again for the next copy.
    next->emplace_back(id, handler);
    if (chain_.compare_exchange_weak(seen, std::shared_ptr<const Chain>(std::move(next)))) return id;
  }
}

void HandlerSlot::Unsubscribe(SubscriptionId id) {
  auto seen = chain_.load();
  for (;;) {
    if (!seen || std::none_of(seen->begin(), seen->end(), [id](auto& e) { return e.first == id; })) return;
    auto next = std::make_shared<Chain>(*seen);
    std::erase_if(*next, [id](auto& e) { return e.first == id; });
    std::shared_ptr<const Chain> stored = next->empty() ? nullptr : std::shared_ptr<const Chain>(std::move(next));
    if (chain_.compare_exchange_weak(seen, stored)) return;
  }
}

std::string PropEnumName(PropEnum prop) {
  for (const auto& e : kPropEnumEntries)
    if (e.value == prop) return e.name;
  return std::to_string(static_cast<int32_t>(prop));
}

}  // namespace GameHost
