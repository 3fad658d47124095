/*
 * Queues messages addressed by object name and delivers them later, in the order they were sent. A
 * mutex guards the queue for sending, taking and clearing.
 */
#include "engine/scene/SendMessage.h"

#include <mutex>
#include <vector>

#include "engine/base/Format.h"
#include "engine/scene/GameObject.h"
#include "engine/base/Log.h"
#include "engine/base/ProcessState.h"

namespace engine {

namespace {
struct Message {
  std::string target, method, arg;
};
using Queue = Locked<std::vector<Message>>;
Queue& Pending() { return ProcessState::Get<Queue>(); }
}  // namespace

void SendMessage(std::string target, std::string method, std::string arg) {
  auto& pending = Pending();
  std::lock_guard lock(pending.mutex);
  pending.value.push_back({std::move(target), std::move(method), std::move(arg)});
}

void DeliverPendingMessages() {
  std::vector<Message> batch;
  {
    auto& pending = Pending();
    std::lock_guard lock(pending.mutex);
    // Takes the whole queue in one step, so receivers run with the lock released. A message sent
    // by a receiver goes into the emptied queue and waits for the next delivery.
    batch.swap(pending.value);
  }
  for (auto& m : batch) {
    // The name is looked up at delivery, so an earlier message of the batch can still create the
    // target of a later one.
    auto go = GameObject::Find(m.target);
    if (!go) {
      Log::Warning(Format("SendMessage: no active object named \"{0}\" for {1}", Log::Excerpt(m.target),
                          Log::Excerpt(m.method)));
      continue;
    }
    if (!go->SendMessage(m.method, m.arg))
      Log::Warning(Format("SendMessage: {0} has no receiver on \"{1}\"", Log::Excerpt(m.method), Log::Excerpt(m.target)));
  }
}

void ClearPendingMessages() {
  auto& pending = Pending();
  std::lock_guard lock(pending.mutex);
  pending.value.clear();
}

}  // namespace engine
