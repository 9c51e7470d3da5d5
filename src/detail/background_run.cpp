#include "detail/background_run.hpp"

namespace tavek::detail {

void BackgroundRun::start(std::function<void(const Poster&)> work) {
  cancel();
  const std::uint64_t mine = *generation_;
  std::weak_ptr<std::uint64_t> generation = generation_;
  Poster post = [generation, mine](std::function<void()> fn) {
    platform::MainQueue::post([generation, mine, fn = std::move(fn)] {
      auto current = generation.lock();
      if (current && *current == mine) fn();
    });
  };
  task_ = std::make_shared<platform::Task<void>>([work = std::move(work), post]() {
    try {
      work(post);
    } catch (const platform::Cancelled&) {
    }
  });
}

void BackgroundRun::cancel() {
  ++*generation_;
  if (task_) {
    // Joining waits for the worker: the process's background work keeps the task until its
    // thread ends, away from the main thread, and joins it before the program's singletons go.
    platform::retireTask(std::move(task_));
    task_.reset();
  }
}

}  // namespace tavek::detail
