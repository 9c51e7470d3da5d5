#pragma once
// Delayed and repeating work on the main thread, behind a seam so that tests move time by hand.
#include <chrono>
#include <functional>
#include <memory>

namespace tavek::search {

// Stops a scheduled piece of work; work that has not run by then never runs. Dropping the handle
// cancels the work too, so whoever schedules keeps the handle.
class Scheduled {
 public:
  virtual ~Scheduled() = default;
  virtual void cancel() = 0;
  // A one-time piece of work that has run, or any that was cancelled.
  virtual bool finished() const = 0;
};

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Runs `work` once on the main thread after `delay`.
  virtual std::shared_ptr<Scheduled> after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  // Runs `work` on the main thread every `interval`, the first time one interval from now.
  virtual std::shared_ptr<Scheduled> every(std::chrono::milliseconds interval, std::function<void()> work) = 0;
  // Waits on background tasks and hands the work to platform::MainQueue.
  static std::shared_ptr<Scheduler> mainQueue();
};

}  // namespace tavek::search
