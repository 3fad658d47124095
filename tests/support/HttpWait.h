#pragma once
// Waiting for HTTP requests in tests without the frame loop: polls until a condition
// holds. The cap only turns a hang into a failure; no test relies on how long it takes.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/http/WebRequest.h"

namespace testsupport {

inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::seconds cap = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + cap;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Sends the request and waits until it is done.
inline bool SendAndWait(const std::shared_ptr<engine::WebRequest>& request) {
  request->Send();
  return WaitUntil([&] { return request->isDone(); });
}

}  // namespace testsupport
