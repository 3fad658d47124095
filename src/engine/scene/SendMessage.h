#pragma once
// The send-message facility: any thread queues (target object name, method name, one
// text); at the start of the next frame the game thread delivers each, in queue order,
// to the components of the active object with that name that registered a handler for
// the method (Component::RegisterMessageHandler). A missing object or handler is
// logged as a warning.
#include <string>

namespace engine {

void SendMessage(std::string target, std::string method, std::string arg);

// Engine side: runs the queued deliveries (frame start) / drops them (reset).
void DeliverPendingMessages();
void ClearPendingMessages();

}  // namespace engine
