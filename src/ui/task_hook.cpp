/*
 * Queues task launches process-wide while holding is on and runs them in order on release; a hook
 * cancelled meanwhile leaves its launch queued, but that launch then does nothing.
 */
#include "ui/task_hook.hpp"

#include <mutex>
#include <vector>

namespace tavek::ui {

namespace {

struct HeldStarts {
  std::mutex mutex;
  bool holding = false;
  std::vector<std::function<void()>> launches;
};

HeldStarts& heldStarts() {
  static HeldStarts held;
  return held;
}

}  // namespace

void holdTaskStarts() {
  HeldStarts& held = heldStarts();
  std::lock_guard lock(held.mutex);
  held.holding = true;
}

void releaseTaskStarts() {
  HeldStarts& held = heldStarts();
  std::vector<std::function<void()>> launches;
  {
    std::lock_guard lock(held.mutex);
    held.holding = false;
    launches.swap(held.launches);
  }
  // Run outside the lock: a launch that reached heldTaskStart() would otherwise deadlock on the
  // mutex.
  for (auto& launch : launches) launch();
}

bool heldTaskStart(std::function<void()>& launch) {
  HeldStarts& held = heldStarts();
  std::lock_guard lock(held.mutex);
  if (!held.holding) return false;
  held.launches.push_back(std::move(launch));
  return true;
}

void TaskHook::cancel() {
  // The closures hold their own pointer to this flag, so resetting live_ alone would not stop
  // them.
  if (live_) live_->store(false);
  live_.reset();
  if (task_) {
    // The task joins its thread when destroyed; that happens away from the UI thread.
    platform::retireTask(std::move(task_));
    task_.reset();
  }
}

}  // namespace tavek::ui
