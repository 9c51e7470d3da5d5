#include "ui/task_hook.hpp"

namespace tavek::ui {

void TaskHook::cancel() {
  if (live_) live_->store(false);
  live_.reset();
  if (task_) {
    // The task joins its thread when destroyed; that happens away from the UI thread.
    platform::retireTask(std::move(task_));
    task_.reset();
  }
}

}  // namespace tavek::ui
