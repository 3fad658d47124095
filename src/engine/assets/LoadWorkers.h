#pragma once
// The worker threads that read bundles, assets and scenes off the game thread: a few
// threads (setting "assetLoadThreads", default 4) started on first use, taking jobs
// first in, first out (except those posted to go first).
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace engine {

class LoadWorkers {
 public:
  // `first`: ahead of the waiting jobs (short reads of bundles already open, which should
  // not wait behind the opening of others).
  template <class F>
  static auto Run(F job, bool first = false) -> std::future<std::invoke_result_t<F>> {
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(job));
    auto future = task->get_future();
    Post([task] { (*task)(); }, first);
    return future;
  }

 private:
  static void Post(std::function<void()> job, bool first);
};

}  // namespace engine
