#include "ui/task_hook.hpp"

#include <thread>

namespace tavek::ui {

void TaskHook::cancel() {
  if (live_) live_->store(false);
  live_.reset();
  if (task_) {
    task_->cancel();
    // The task joins its thread when destroyed; do that away from the UI thread.
    std::thread([task = std::move(task_)]() mutable { task.reset(); }).detach();
    task_.reset();
  }
}

}  // namespace tavek::ui
