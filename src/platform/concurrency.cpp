#include "platform/concurrency.hpp"
#include "platform/main_thread.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/log.hpp"

namespace tavek::platform {

namespace {

thread_local std::stop_token currentToken;

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now();
  }
  void sleepFor(std::chrono::milliseconds duration) const override {
    platform::sleepFor(duration);
  }
};

}  // namespace

std::stop_token currentStopToken() { return currentToken; }

void checkCancelled() {
  if (currentToken.stop_requested()) throw Cancelled();
}

StopTokenScope::StopTokenScope(std::stop_token token)
    : previous_(std::exchange(currentToken, std::move(token))) {}

StopTokenScope::~StopTokenScope() { currentToken = std::move(previous_); }

std::shared_ptr<Clock> Clock::system() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

void sleepFor(std::chrono::milliseconds duration) {
  std::stop_token token = currentToken;
  if (token.stop_requested()) throw Cancelled();
  if (duration <= std::chrono::milliseconds::zero()) return;
  if (!token.stop_possible()) {
    std::this_thread::sleep_for(duration);
    return;
  }
  std::mutex mutex;
  std::condition_variable_any wakeup;
  std::unique_lock lock(mutex);
  // The predicate is only true on cancellation; a stop request wakes the wait at once.
  wakeup.wait_for(lock, token, duration, [] { return false; });
  if (token.stop_requested()) throw Cancelled();
}

// ---------------------------------------------------------------------------------------------
// MainQueue

namespace {

struct MainQueueState {
  std::mutex mutex;
  std::deque<std::function<void()>> work;
  std::function<void()> waker;
  std::atomic<std::thread::id> mainThread{};
};

MainQueueState& mainQueue() {
  static MainQueueState state;
  return state;
}

}  // namespace

void MainQueue::post(std::function<void()> work) {
  auto& state = mainQueue();
  std::function<void()> waker;
  {
    std::lock_guard lock(state.mutex);
    state.work.push_back(std::move(work));
    waker = state.waker;
  }
  if (waker) waker();
}

int MainQueue::drain() {
  auto& state = mainQueue();
  // Work posted by work is run in the same drain, but only for a bounded number of rounds,
  // so that something that keeps re-posting itself cannot freeze the frame.
  constexpr int maxRounds = 64;
  int ran = 0;
  for (int round = 0; round < maxRounds; ++round) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(state.mutex);
      batch.swap(state.work);
    }
    if (batch.empty()) break;
    while (!batch.empty()) {
      auto work = std::move(batch.front());
      batch.pop_front();
      ++ran;
      try {
        if (work) work();
      } catch (...) {
        // Keep what was not run yet, in order, ahead of anything posted meanwhile.
        std::lock_guard lock(state.mutex);
        for (auto it = batch.rbegin(); it != batch.rend(); ++it) state.work.push_front(std::move(*it));
        throw;
      }
    }
  }
  return ran;
}

void MainQueue::setWaker(std::function<void()> waker) {
  auto& state = mainQueue();
  std::lock_guard lock(state.mutex);
  state.waker = std::move(waker);
}

bool MainQueue::isMainThread() { return mainQueue().mainThread.load() == std::this_thread::get_id(); }

bool hasMarkedMainThread() { return mainQueue().mainThread.load() != std::thread::id(); }

void runOnMainThread(const std::function<void()>& work) {
  if (MainQueue::isMainThread() || !hasMarkedMainThread()) {
    work();
    return;
  }
  // `work` usually refers to the waiting caller's locals, so it may run only while the caller
  // still waits: a cancelled wait withdraws the work unless it has already started, and then
  // waits for it to finish (the main thread is running it).
  struct Shared {
    std::mutex mutex;
    bool withdrawn = false;
    bool started = false;
    std::promise<void> promise;
  };
  auto shared = std::make_shared<Shared>();
  std::future<void> done = shared->promise.get_future();
  MainQueue::post([shared, &work] {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->withdrawn) return;
      shared->started = true;
    }
    try {
      work();
      shared->promise.set_value();
    } catch (...) {
      shared->promise.set_exception(std::current_exception());
    }
  });
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (!currentStopToken().stop_requested()) continue;
    std::lock_guard lock(shared->mutex);
    if (!shared->started) {
      shared->withdrawn = true;
      throw Cancelled();
    }
  }
  done.get();
}

void MainQueue::markMainThread() { mainQueue().mainThread.store(std::this_thread::get_id()); }

// ---------------------------------------------------------------------------------------------
// TaskGroup

struct TaskGroup::State {
  struct Child {
    std::thread thread;
    std::exception_ptr error;
    bool errorBeforeCancel = false;  // failed on its own, not as a consequence of a cancellation
  };
  std::mutex mutex;
  std::stop_source source;
  std::list<Child> children;
  // Cancellation of the task that owns the group (or of the one that spawned into it) reaches
  // the children through these callbacks.
  std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> parentLinks;
  std::vector<std::stop_token> linkedTokens;

  void link(const std::stop_token& parent) {
    if (!parent.stop_possible()) return;
    if (std::find(linkedTokens.begin(), linkedTokens.end(), parent) != linkedTokens.end()) return;
    linkedTokens.push_back(parent);
    parentLinks.push_back(std::make_unique<std::stop_callback<std::function<void()>>>(
        parent, std::function<void()>([this] { source.request_stop(); })));
  }
};

TaskGroup::TaskGroup() : state_(std::make_shared<State>()) { state_->link(currentStopToken()); }

TaskGroup::~TaskGroup() {
  cancelAll();
  std::list<State::Child> children;
  {
    std::lock_guard lock(state_->mutex);
    children.swap(state_->children);
  }
  for (auto& child : children) {
    if (child.thread.joinable()) child.thread.join();
  }
  // The parent links reference the state; drop them before it goes (their destructors wait for
  // a callback that might be running right now).
  state_->parentLinks.clear();
}

void TaskGroup::start(std::function<void()> body) {
  std::lock_guard lock(state_->mutex);
  std::stop_token spawner = currentStopToken();
  if (spawner.stop_possible() && spawner != state_->source.get_token()) {
    if (spawner.stop_requested()) state_->source.request_stop();
    state_->link(spawner);
  }
  auto& child = state_->children.emplace_back();
  State* state = state_.get();
  State::Child* self = &child;
  child.thread = std::thread([state, self, body = std::move(body)] {
    StopTokenScope scope(state->source.get_token());
    try {
      body();
    } catch (...) {
      std::lock_guard lock(state->mutex);
      self->error = std::current_exception();
      self->errorBeforeCancel = !state->source.stop_requested();
      // One failure ends the group's work: the siblings are cancelled now, not at waitAll().
      state->source.request_stop();
    }
  });
}

void TaskGroup::waitAll() {
  std::exception_ptr firstOwnFailure;
  std::exception_ptr firstFailure;
  for (;;) {
    std::thread thread;
    {
      std::lock_guard lock(state_->mutex);
      auto it = std::find_if(state_->children.begin(), state_->children.end(),
                             [](const State::Child& c) { return c.thread.joinable(); });
      if (it == state_->children.end()) break;
      thread = std::move(it->thread);
    }
    thread.join();
  }
  {
    std::lock_guard lock(state_->mutex);
    for (auto& child : state_->children) {
      if (!child.error) continue;
      if (!firstFailure) firstFailure = child.error;
      if (child.errorBeforeCancel && !firstOwnFailure) firstOwnFailure = child.error;
    }
    state_->children.clear();
  }
  // A sibling that failed only because the group was cancelled is a consequence; report the
  // failure that caused it.
  if (firstOwnFailure) std::rethrow_exception(firstOwnFailure);
  if (firstFailure) std::rethrow_exception(firstFailure);
}

void TaskGroup::cancelAll() { state_->source.request_stop(); }

// ---------------------------------------------------------------------------------------------
// SerialQueue

namespace {
// Queues whose exclusive turn the current thread holds: its own worker, or a caller blocked in
// sync() on it further up the chain. sync() onto any of them runs inline instead of waiting for
// itself.
thread_local std::vector<const void*> heldQueues;
}  // namespace

struct SerialQueue::State {
  struct Item {
    std::function<void()> work;
    std::vector<const void*> held;  // the caller's held queues, for sync items
  };
  std::mutex mutex;
  std::condition_variable wakeup;
  std::deque<Item> items;
  bool stopping = false;
};

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {
  thread_ = std::thread([state = state_] {
    for (;;) {
      State::Item item;
      {
        std::unique_lock lock(state->mutex);
        state->wakeup.wait(lock, [&] { return state->stopping || !state->items.empty(); });
        if (state->items.empty()) return;
        item = std::move(state->items.front());
        state->items.pop_front();
      }
      heldQueues = std::move(item.held);
      heldQueues.push_back(state.get());
      try {
        item.work();
      } catch (...) {
        // Asynchronous work has nobody to report to; sync() wraps its own work.
      }
      heldQueues.clear();
    }
  });
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wakeup.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // destroyed by its own work; the thread finishes the queue on its own
  } else if (thread_.joinable()) {
    thread_.join();
  }
}

void SerialQueue::async(std::function<void()> work) {
  {
    std::lock_guard lock(state_->mutex);
    state_->items.push_back({std::move(work), {}});
  }
  state_->wakeup.notify_one();
}

void SerialQueue::sync(std::function<void()> work) {
  if (std::find(heldQueues.begin(), heldQueues.end(), state_.get()) != heldQueues.end()) {
    work();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  {
    std::lock_guard lock(state_->mutex);
    state_->items.push_back({[done, &work] {
                               try {
                                 work();
                                 done->set_value();
                               } catch (...) {
                                 done->set_exception(std::current_exception());
                               }
                             },
                             heldQueues});
  }
  state_->wakeup.notify_one();
  future.get();
}

// ---------------------------------------------------------------------------------------------
// Background work owned by the process

namespace {

struct BackgroundWork {
  std::mutex mutex;
  std::list<std::shared_ptr<TaskBase>> tasks;

  ~BackgroundWork() { joinAll(); }

  void add(std::shared_ptr<TaskBase> task) {
    std::list<std::shared_ptr<TaskBase>> finished;
    {
      std::lock_guard lock(mutex);
      // Finished tasks are dropped here; their threads have ended or are just returning.
      for (auto it = tasks.begin(); it != tasks.end();) {
        auto next = std::next(it);
        if ((*it)->isFinished()) finished.splice(finished.end(), tasks, it);
        it = next;
      }
      tasks.push_back(std::move(task));
    }
  }

  void joinAll() {
    for (;;) {
      std::list<std::shared_ptr<TaskBase>> all;
      {
        std::lock_guard lock(mutex);
        all.swap(tasks);
      }
      if (all.empty()) return;
      for (auto& task : all) task->cancel();
      // A task someone else still holds is not joined by dropping ours: wait for its work to end.
      for (auto& task : all) {
        while (!task->isFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      all.clear();  // each destructor joins its thread
    }
  }
};

BackgroundWork& backgroundWork() {
  static BackgroundWork work;
  return work;
}

}  // namespace

void runInBackground(std::function<void()> work) {
  auto& registry = backgroundWork();
  registry.add(std::make_shared<Task<void>>([work = std::move(work)] {
    try {
      work();
    } catch (const Cancelled&) {
    } catch (const std::exception& error) {
      logLine("Background work failed: ", console::Error(error));
    } catch (...) {
      logLine("Background work failed");
    }
  }));
}

void retireTask(std::shared_ptr<TaskBase> task) {
  if (!task) return;
  task->cancel();
  backgroundWork().add(std::move(task));
}

void joinBackgroundWork() { backgroundWork().joinAll(); }

namespace {

struct LiveTasks {
  std::mutex mutex;
  std::condition_variable joined;
  std::unordered_set<TaskBase*> tasks;
  std::unordered_set<TaskBase*> joining;  // being joined by joinEveryTask, outside the lock
  std::unordered_set<TaskBase*> done;     // joined by joinEveryTask already
};

LiveTasks& liveTasks() {
  static LiveTasks* live = new LiveTasks;  // tasks may end during static destruction
  return *live;
}

}  // namespace

void detail::taskStarted(TaskBase* task) {
  LiveTasks& live = liveTasks();
  std::lock_guard lock(live.mutex);
  live.tasks.insert(task);
}

void detail::taskEnding(TaskBase* task) {
  LiveTasks& live = liveTasks();
  std::unique_lock lock(live.mutex);
  live.joined.wait(lock, [&] { return !live.joining.count(task); });
  live.tasks.erase(task);
  live.done.erase(task);
}

void joinEveryTask() {
  LiveTasks& live = liveTasks();
  std::unique_lock lock(live.mutex);
  // Every task is cancelled before the first join: one task's work often waits for another's (a
  // connection made ahead carries the request of the task that took it), and a join in turn would
  // wait for each such chain to run out its network limits. Held as being joined meanwhile, so
  // that none is destroyed under the cancel; the cancels themselves run outside the lock.
  std::vector<TaskBase*> all;
  for (TaskBase* task : live.tasks) {
    if (!live.done.count(task) && !live.joining.count(task)) all.push_back(task);
  }
  for (TaskBase* task : all) live.joining.insert(task);
  lock.unlock();
  for (TaskBase* task : all) task->cancel();
  lock.lock();
  for (TaskBase* task : all) live.joining.erase(task);
  live.joined.notify_all();
  for (;;) {
    // One at a time and outside the lock: a task's work may itself make and end tasks.
    TaskBase* next = nullptr;
    for (TaskBase* task : live.tasks) {
      if (!live.done.count(task)) {
        next = task;
        break;
      }
    }
    if (!next) return;
    live.joining.insert(next);
    lock.unlock();
    next->cancelAndJoin();
    lock.lock();
    live.joining.erase(next);
    live.done.insert(next);
    live.joined.notify_all();
  }
}

}  // namespace tavek::platform
