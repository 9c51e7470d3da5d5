#include "detail/background_run.hpp"

#include <thread>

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
    task_->cancel();
    // Joining waits for the worker; do that away from the main thread.
    std::thread([task = std::move(task_)]() mutable { task.reset(); }).detach();
    task_.reset();
  }
}

}  // namespace tavek::detail
