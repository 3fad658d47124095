#pragma once
// The Android UI thread of the Java-side substitute: one thread with a queue. Work posted
// from any thread runs there in posting order; the poster never waits. An exception that
// escapes a piece of work is logged as a warning and the thread goes on.
#include <functional>

namespace engine::java {

class UiThread {
 public:
  // Queues `work`; the thread starts on first use.
  static void Post(std::function<void()> work);
  // Returns once everything posted before the call (and whatever that posted) has run.
  static void WaitIdle();
  // Runs what is queued, then ends the thread (engine reset, process end). A later Post
  // starts a new thread once the old one has ended its loop; called from the thread's
  // own work it returns at once, and the loop ends after that work and what is queued.
  static void Stop();
  // True on the UI thread itself.
  static bool IsCurrent();
};

}  // namespace engine::java
