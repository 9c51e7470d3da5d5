#pragma once
// Work a screen starts when it appears and cancels when it goes. The work runs on a background
// platform::Task; its result is published on the main queue, and never after cancel().
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

#include "platform/concurrency.hpp"

namespace tavek::ui {

// Work that screens start while the window builds its first frame would compete with that frame
// for the processor (and the first requests' TLS set-up is heavy), so the window holds such
// starts until the frame is on the screen. Without a window (tests) nothing is held. Main thread.
void holdTaskStarts();
// Starts what was held, in order, and stops holding.
void releaseTaskStarts();
// Whether starts are being held now; `launch` is kept for releaseTaskStarts() when they are.
bool heldTaskStart(std::function<void()>& launch);

class TaskHook {
 public:
  TaskHook() = default;
  ~TaskHook() { cancel(); }
  TaskHook(const TaskHook&) = delete;
  TaskHook& operator=(const TaskHook&) = delete;

  // Cancels any running work, then runs `work` in the background. `publish` (and `fail`, for an
  // exception other than platform::Cancelled) run on the main queue unless cancelled first.
  template <class T>
  void start(std::function<T()> work, std::function<void(T)> publish,
             std::function<void(std::exception_ptr)> fail = {}) {
    cancel();
    auto live = std::make_shared<std::atomic<bool>>(true);
    live_ = live;
    std::function<void()> body = [live, work = std::move(work), publish = std::move(publish),
                                  fail = std::move(fail)]() {
      try {
        auto result = std::make_shared<T>(work());
        platform::MainQueue::post([live, publish, result]() {
          if (live->load()) publish(std::move(*result));
        });
      } catch (const platform::Cancelled&) {
      } catch (...) {
        auto error = std::current_exception();
        if (fail) {
          platform::MainQueue::post([live, fail, error]() {
            if (live->load()) fail(error);
          });
        }
      }
    };
    // A held start begins later unless it was cancelled (or the hook went) meanwhile.
    std::function<void()> launch = [this, live, body = std::move(body)]() mutable {
      if (live->load()) task_ = std::make_shared<platform::Task<void>>(std::move(body));
    };
    if (!heldTaskStart(launch)) launch();
  }
  // Work without a result.
  void run(std::function<void()> work, std::function<void()> done = {},
           std::function<void(std::exception_ptr)> fail = {}) {
    start<bool>([work = std::move(work)]() { work(); return true; },
                [done = std::move(done)](bool) { if (done) done(); }, std::move(fail));
  }
  // Stops the work; nothing it produces is published afterwards. Does not wait for it.
  void cancel();
  // Started and not cancelled (it may have finished).
  bool isActive() const { return live_ && live_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> live_;
  std::shared_ptr<platform::Task<void>> task_;
};

}  // namespace tavek::ui
