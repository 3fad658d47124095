#pragma once
// How the Java side sends a message to a scene object (target name, method name, one
// text): through a sink that the engine installs (its send-message facility), at once or
// after a number of frames. Callable from any thread. Payloads are never logged here.
#include <functional>
#include <string>

namespace engine::java {

using MessageSink = std::function<void(std::string target, std::string method, std::string arg)>;

// The engine's send-message facility (set once by the engine).
void SetMessageSink(MessageSink sink);

// `afterFrames` 0: handed to the sink now, so it arrives at the next frame start;
// n > 0: handed over at the start of the n-th frame from now, before that frame's
// deliveries. A message sent when no sink is set is dropped.
void SendMessageToEngine(std::string target, std::string method, std::string arg, int afterFrames = 0);

// Engine side: at each frame start, counts down the delayed messages and hands over
// the due ones; ClearDelayedMessages drops them (engine reset).
void HandOverDueMessages();
void ClearDelayedMessages();
// Messages still waiting for their frame.
size_t DelayedMessageCount();

}  // namespace engine::java
