/*
 * Delays work by letting a background task sleep and then post to the main queue, where the work
 * itself runs. The handle and the posted closures share two atomic flags, one for "still wanted"
 * and one for "has run", so a post that outlives its handle can still tell whether to run.
 */
#include "search/scheduler.hpp"

#include <atomic>

#include "platform/concurrency.hpp"

namespace tavek::search {
namespace {

class TaskScheduled : public Scheduled {
 public:
  TaskScheduled(std::chrono::milliseconds delay, bool repeats, std::function<void()> work)
      : live_(std::make_shared<std::atomic<bool>>(true)), ran_(std::make_shared<std::atomic<bool>>(false)) {
    auto live = live_;
    auto ran = ran_;
    task_ = std::make_unique<platform::Task<void>>([live, ran, delay, repeats, work = std::move(work)] {
      do {
        // The next sleep starts right after the post, without waiting for the work to run.
        platform::sleepFor(delay);  // throws Cancelled when cancelled
        platform::MainQueue::post([live, ran, repeats, work] {
          if (!live->load()) return;
          // Set before the work runs, so finished() is already true if the work asks its own
          // handle.
          if (!repeats) ran->store(true);
          work();
        });
      } while (repeats);
    });
  }
  ~TaskScheduled() override { cancel(); }
  void cancel() override {
    // Cancelling the task cannot take back a post already queued; the lowered flag makes that one
    // return early.
    live_->store(false);
    task_->cancel();
  }
  bool finished() const override { return ran_->load() || !live_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> live_;
  std::shared_ptr<std::atomic<bool>> ran_;
  std::unique_ptr<platform::Task<void>> task_;
};

class MainQueueScheduler : public Scheduler {
 public:
  std::shared_ptr<Scheduled> after(std::chrono::milliseconds delay, std::function<void()> work) override {
    return std::make_shared<TaskScheduled>(delay, false, std::move(work));
  }
  std::shared_ptr<Scheduled> every(std::chrono::milliseconds interval, std::function<void()> work) override {
    return std::make_shared<TaskScheduled>(interval, true, std::move(work));
  }
};

}  // namespace

std::shared_ptr<Scheduler> Scheduler::mainQueue() {
  static std::shared_ptr<Scheduler> scheduler = std::make_shared<MainQueueScheduler>();
  return scheduler;
}

}  // namespace tavek::search
