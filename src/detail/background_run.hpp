#pragma once
// One cancellable piece of background work of a view model. Results reach the main thread
// through post(), which drops them once the run was cancelled or replaced, so a cancelled load
// never publishes. The work must not own the view model (it would be released on the worker).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "platform/concurrency.hpp"

namespace tavek::detail {

class BackgroundRun {
 public:
  BackgroundRun() : generation_(std::make_shared<std::uint64_t>(0)) {}
  ~BackgroundRun() { cancel(); }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // Cancels what runs, then starts `work` on a background task. `work` gets a poster that runs
  // a function on the main thread unless this run has been cancelled or replaced by then.
  using Poster = std::function<void(std::function<void()>)>;
  void start(std::function<void(const Poster&)> work);
  // Main thread only. Nothing the current work posts from now on runs.
  void cancel();

 private:
  std::shared_ptr<std::uint64_t> generation_;  // read and written on the main thread only
  std::shared_ptr<platform::Task<void>> task_;
};

// Requests that run side by side inside a run. Unlike a TaskGroup, one request's failure does
// not cancel the others: the caller awaits them in its own order, so an earlier answer can be
// published although a later request failed. Cancelling the enclosing task cancels them all;
// leaving the scope cancels and awaits what still runs.
class ParallelRequests {
 public:
  ParallelRequests() : cancelWith_(platform::currentStopToken(), [this] { cancelAll(); }) {}
  ~ParallelRequests() { cancelAll(); }
  ParallelRequests(const ParallelRequests&) = delete;
  ParallelRequests& operator=(const ParallelRequests&) = delete;

  // A request started after the cancellation is cancelled at once.
  template <class T>
  std::shared_ptr<platform::Task<T>> start(std::function<T()> work) {
    auto task = std::make_shared<platform::Task<T>>(std::move(work));
    std::lock_guard lock(mutex_);
    tasks_.push_back(task);
    if (cancelled_) task->cancel();
    return task;
  }

 private:
  // Runs on whichever thread cancels the enclosing task (Back on the main thread) while the
  // worker may be starting requests.
  void cancelAll() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    for (const auto& task : tasks_) task->cancel();
  }
  std::mutex mutex_;
  bool cancelled_ = false;
  std::vector<std::shared_ptr<platform::TaskBase>> tasks_;
  std::stop_callback<std::function<void()>> cancelWith_;
};

}  // namespace tavek::detail
