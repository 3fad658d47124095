#pragma once
// The result handler slots every SDK adapter carries. A slot holds a chain of handlers
// taking one text (the SDK's payload), called in the order they were added, or none.
// Set replaces the chain outright; Subscribe / Unsubscribe add or remove one handler
// atomically (read, build the new chain, store it only if the slot still holds what was
// read, else retry), so they are safe from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GameHost {

using SdkHandler = std::function<void(const std::string& payload)>;

class HandlerSlot {
 public:
  using SubscriptionId = uint64_t;

  // Replaces the content: one handler, or none for an empty handler.
  void Set(SdkHandler handler);
  bool HasHandler() const;
  // Calls every handler of the chain as it is now, in order; false when there is none.
  bool Invoke(const std::string& payload) const;

  SubscriptionId Subscribe(SdkHandler handler);
  void Unsubscribe(SubscriptionId id);

 private:
  using Chain = std::vector<std::pair<SubscriptionId, SdkHandler>>;
  std::atomic<std::shared_ptr<const Chain>> chain_;
};

class HarborEvent {
 public:
  virtual ~HarborEvent() = default;

  HandlerSlot payEvent;
  HandlerSlot loginEvent;
  HandlerSlot logoutEvent;
  HandlerSlot quitEvent;
  HandlerSlot adEvent;
  HandlerSlot bindIdcardEvent;
  HandlerSlot dismissGMContractEvent;
  HandlerSlot locateEvent;
  HandlerSlot redeemEvent;
};

}  // namespace GameHost
