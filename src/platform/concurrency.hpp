#pragma once
// Main queue, cancellable background tasks, task groups, serial queues, and a sleep that
// a cancellation interrupts. A task's stop token is also its thread's current token, so
// blocking calls deep inside (HTTP transfers, sleeps) see the cancellation without plumbing.
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>

namespace tavek::platform {

class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// The token of the task running on this thread (empty outside any task).
std::stop_token currentStopToken();
// Throws Cancelled when the current task has been cancelled.
void checkCancelled();
// Sets the current token for the lifetime of the scope (restores the previous one).
class StopTokenScope {
 public:
  explicit StopTokenScope(std::stop_token token);
  ~StopTokenScope();
  StopTokenScope(const StopTokenScope&) = delete;
  StopTokenScope& operator=(const StopTokenScope&) = delete;
 private:
  std::stop_token previous_;
};

// Time for code that waits; tests inject a fake that advances without sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
  // Sleeps (or pretends to); throws Cancelled at once when the current task is cancelled.
  virtual void sleepFor(std::chrono::milliseconds duration) const = 0;
  static std::shared_ptr<Clock> system();
};

// Sleeps on the system clock; a cancellation of the current task interrupts it with Cancelled.
void sleepFor(std::chrono::milliseconds duration);

// Work posted here runs on the main (UI) thread when the loop or a test drains it.
class MainQueue {
 public:
  static void post(std::function<void()> work);
  // Runs everything posted so far (and what that posts, up to a bound); returns how many ran.
  static int drain();
  // The UI loop installs a waker (pushes an SDL event); tests leave it empty.
  static void setWaker(std::function<void()> waker);
  static bool isMainThread();
  static void markMainThread();  // called once by the loop or the test main
};

namespace detail {
// Runs the work and hands its value, or its exception, to the promise; returns the exception.
template <class T>
std::exception_ptr fulfil(std::promise<T>& promise, const std::function<T()>& work) {
  try {
    if constexpr (std::is_void_v<T>) {
      work();
      promise.set_value();
    } else {
      promise.set_value(work());
    }
    return nullptr;
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    promise.set_exception(error);
    return error;
  }
}
}  // namespace detail

// A background task that can be cancelled. The destructor cancels and joins.
template <class T>
class Task;

class TaskBase {
 public:
  virtual ~TaskBase() = default;
  virtual void cancel() = 0;
  // The work has returned or thrown (destroying the task then no longer waits).
  virtual bool isFinished() const = 0;

 protected:
  friend void joinEveryTask();
  // Cancels the work and waits for its thread (not when called from that thread itself).
  virtual void cancelAndJoin() = 0;
};

namespace detail {
// Every task alive is known, so that an end that skips its owners' destructors can still end
// each task's thread in order (see joinEveryTask). A task that is ending waits while such an end
// joins it.
void taskStarted(TaskBase* task);
void taskEnding(TaskBase* task);
}  // namespace detail

// Cancels every task still alive, whoever owns it, and waits for their threads. For a program
// that must end without unwinding (its display went away): the owners never come to join them.
void joinEveryTask();

template <class T>
class Task : public TaskBase {
 public:
  // The thread is made in the member initialiser, so the task is whole before its work runs: a
  // cancel() from another thread (or from the work itself) never meets a half-assigned thread.
  explicit Task(std::function<T()> work) : Task(std::make_shared<std::promise<T>>(), std::move(work)) {
    detail::taskStarted(this);
  }
  ~Task() override {
    detail::taskEnding(this);
    cancel();
  }
  void cancel() override { thread_.request_stop(); }
  bool isFinished() const override { return finished_->load(); }
  bool isCancelled() const { return thread_.get_stop_token().stop_requested(); }
  // Blocks until done; rethrows the task's exception.
  T get() { return future_.get(); }
  std::stop_token stopToken() const { return thread_.get_stop_token(); }

 protected:
  void cancelAndJoin() override {
    cancel();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

 private:
  Task(std::shared_ptr<std::promise<T>> promise, std::function<T()> work)
      : future_(promise->get_future()),
        thread_([promise, work = std::move(work), finished = finished_](std::stop_token stop) {
          StopTokenScope scope(stop);
          detail::fulfil(*promise, work);
          finished->store(true);
        }) {}
  std::future<T> future_;
  std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread_;
};

// Background work that belongs to no screen: a log-in attempt that completes after its screen
// went, a cancelled task whose thread is still winding down. The process owns it, so no thread is
// ever detached: joinBackgroundWork() (called by main before the singletons go, and at exit
// otherwise) cancels and joins all of it.
//
// Runs `work` on a cancellable task. An exception escaping `work` (a completion that throws
// included) is logged and ends only that work.
void runInBackground(std::function<void()> work);
// Cancels the task and keeps it until its thread ends, so that the caller (the UI thread) never
// waits for the join.
void retireTask(std::shared_ptr<TaskBase> task);
// Cancels all background work and waits for it to end.
void joinBackgroundWork();

// Children run concurrently; waitAll() waits for every child and rethrows the first failure
// (in start order) after cancelling the rest. Cancelling the parent task cancels the children.
// Children run on their own threads, so nested groups never dead-lock on a pool.
class TaskGroup {
 public:
  TaskGroup();
  ~TaskGroup();  // cancels and joins
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  template <class T>
  std::shared_future<T> spawn(std::function<T()> work) {
    auto promise = std::make_shared<std::promise<T>>();
    std::shared_future<T> future = promise->get_future().share();
    start([promise, work = std::move(work)]() {
      // The group sees the failure too: it cancels the siblings and reports it from waitAll().
      if (std::exception_ptr error = detail::fulfil(*promise, work)) std::rethrow_exception(error);
    });
    return future;
  }
  void waitAll();
  void cancelAll();

 private:
  void start(std::function<void()> body);
  struct State;
  std::shared_ptr<State> state_;
};

// Runs submitted work one at a time, in order, on its own thread.
class SerialQueue {
 public:
  SerialQueue();
  ~SerialQueue();  // finishes what is queued, then stops
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;
  void async(std::function<void()> work);
  // Runs `work` on the queue and blocks until it is done; rethrows its exception.
  void sync(std::function<void()> work);
 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace tavek::platform
