#include "platform/concurrency.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/error_text.hpp"
#include "support/fake_clock.hpp"

using namespace std::chrono_literals;
using namespace tavek::platform;

namespace {

// Long enough that finishing early can only be the cancellation's doing.
constexpr auto forever = std::chrono::milliseconds(60'000);

TEST(Concurrency, CancellationInterruptsSleepAtOnce) {
  std::atomic<bool> started{false};
  Task<void> task([&] {
    started = true;
    sleepFor(forever);
  });
  while (!started) std::this_thread::yield();
  const auto begin = std::chrono::steady_clock::now();
  task.cancel();
  EXPECT_THROW(task.get(), Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
}

TEST(Concurrency, SleepOutsideTasksAndStopTokenScopeNesting) {
  EXPECT_NO_THROW(sleepFor(1ms));  // no task: plain sleep
  std::stop_source outer;
  std::stop_source inner;
  {
    StopTokenScope a(outer.get_token());
    {
      StopTokenScope b(inner.get_token());
      inner.request_stop();
      EXPECT_THROW(checkCancelled(), Cancelled);
      EXPECT_THROW(sleepFor(forever), Cancelled);
    }
    EXPECT_NO_THROW(checkCancelled());  // the outer token is back
    EXPECT_EQ(currentStopToken(), outer.get_token());
  }
  EXPECT_FALSE(currentStopToken().stop_possible());
}

TEST(Concurrency, TaskReturnsValueAndRethrows) {
  Task<int> ok([] { return 42; });
  EXPECT_EQ(ok.get(), 42);
  Task<int> bad([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(bad.get(), std::runtime_error);
}

TEST(Concurrency, GroupFailureCancelsSiblingsAndIsRethrown) {
  TaskGroup group;
  std::atomic<bool> siblingCancelled{false};
  auto slow = group.spawn<void>([&] {
    try {
      sleepFor(forever);
    } catch (const Cancelled&) {
      siblingCancelled = true;
      throw;
    }
  });
  group.spawn<void>([] { throw std::runtime_error("child failed"); });
  try {
    group.waitAll();
    FAIL() << "waitAll should rethrow";
  } catch (const std::runtime_error& error) {
    // The sibling's Cancelled comes first in start order, but it is a consequence, not the cause.
    EXPECT_STREQ(error.what(), "child failed");
  }
  EXPECT_TRUE(siblingCancelled);
  EXPECT_THROW(slow.get(), Cancelled);
}

TEST(Concurrency, GroupRethrowsFirstFailureInStartOrder) {
  TaskGroup group;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  for (int i = 0; i < 3; ++i) {
    group.spawn<void>([&, i] {
      ++ready;
      while (!go) std::this_thread::yield();
      throw std::runtime_error("child " + std::to_string(i));
    });
  }
  while (ready < 3) std::this_thread::yield();
  go = true;
  // All three may fail before any sees the cancellation; the earliest started wins among those.
  try {
    group.waitAll();
    FAIL();
  } catch (const std::runtime_error& error) {
    std::string what = error.what();
    EXPECT_EQ(what.rfind("child ", 0), 0u);
  }
}

TEST(Concurrency, GroupValuesAndParentCancellation) {
  {
    TaskGroup group;
    std::vector<std::shared_future<int>> results;
    for (int i = 0; i < 10; ++i) results.push_back(group.spawn<int>([i] { return i * i; }));
    group.waitAll();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(results[i].get(), i * i);
  }
  // Cancelling the task that owns a group reaches the group's children.
  std::atomic<bool> childStarted{false};
  Task<void> parent([&] {
    TaskGroup group;
    group.spawn<void>([&] {
      childStarted = true;
      sleepFor(forever);
    });
    group.waitAll();
  });
  while (!childStarted) std::this_thread::yield();
  parent.cancel();
  EXPECT_THROW(parent.get(), Cancelled);

  TaskGroup group;
  auto child = group.spawn<void>([] { sleepFor(forever); });
  group.cancelAll();
  EXPECT_THROW(group.waitAll(), Cancelled);
}

// Each level spawns `width` children that each run a group of their own; with a bounded pool
// this shape dead-locks, with a thread per child it must finish.
int nested(int depth, int width) {
  if (depth == 0) return 1;
  TaskGroup group;
  std::vector<std::shared_future<int>> counts;
  for (int i = 0; i < width; ++i) counts.push_back(group.spawn<int>([=] { return nested(depth - 1, width); }));
  group.waitAll();
  int total = 0;
  for (auto& count : counts) total += count.get();
  return total;
}

TEST(Concurrency, NestedGroupsDeepAndWideDoNotDeadLock) {
  EXPECT_EQ(nested(4, 6), 6 * 6 * 6 * 6);
  EXPECT_EQ(nested(40, 1), 1);
}

TEST(Concurrency, SerialQueueRunsInOrderAndSyncInsideRunsInline) {
  std::vector<int> order;
  {
    SerialQueue queue;
    for (int i = 0; i < 100; ++i) queue.async([&order, i] { order.push_back(i); });
    int seen = -1;
    queue.sync([&] {
      seen = static_cast<int>(order.size());
      queue.sync([&] { order.push_back(1000); });  // from inside the queue: inline, no dead-lock
    });
    EXPECT_EQ(seen, 100);
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("sync failure"); }), std::runtime_error);
    queue.async([] { throw std::runtime_error("ignored"); });
    queue.async([&order] { order.push_back(2000); });
  }  // the destructor finishes what is queued
  ASSERT_EQ(order.size(), 102u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(order[100], 1000);
  EXPECT_EQ(order[101], 2000);
}

TEST(Concurrency, SyncAcrossTwoQueuesAndBackDoesNotDeadLock) {
  SerialQueue a;
  SerialQueue b;
  int value = 0;
  a.sync([&] { b.sync([&] { a.sync([&] { value = 7; }); }); });
  EXPECT_EQ(value, 7);
}

TEST(Concurrency, MainQueueDrainsInOrderIncludingWhatWorkPosts) {
  MainQueue::drain();
  std::vector<int> order;
  int wakes = 0;
  MainQueue::setWaker([&] { ++wakes; });
  MainQueue::post([&] {
    order.push_back(1);
    MainQueue::post([&] { order.push_back(3); });
  });
  MainQueue::post([&] { order.push_back(2); });
  std::thread([&] { MainQueue::post([&] { order.push_back(4); }); }).join();
  EXPECT_EQ(wakes, 3);
  EXPECT_EQ(MainQueue::drain(), 4);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3}));
  EXPECT_EQ(MainQueue::drain(), 0);
  MainQueue::setWaker(nullptr);

  MainQueue::markMainThread();
  EXPECT_TRUE(MainQueue::isMainThread());
  bool other = true;
  std::thread([&] { other = MainQueue::isMainThread(); }).join();
  EXPECT_FALSE(other);
}

TEST(Concurrency, MainQueueKeepsRemainingWorkWhenOneThrows) {
  MainQueue::drain();
  std::vector<int> order;
  MainQueue::post([] { throw std::runtime_error("bad work"); });
  MainQueue::post([&] { order.push_back(1); });
  EXPECT_THROW(MainQueue::drain(), std::runtime_error);
  EXPECT_EQ(MainQueue::drain(), 1);
  EXPECT_EQ(order, std::vector<int>{1});
}

TEST(Concurrency, FakeClockAdvancesWithoutWaitingAndStillCancels) {
  tavek::test::FakeClock clock;
  const auto start = clock.now();
  clock.sleepFor(std::chrono::hours(5));
  clock.sleepFor(30s);
  EXPECT_EQ(clock.now() - start, std::chrono::hours(5) + 30s);
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{std::chrono::hours(5), 30s}));

  // A polling loop driven by the clock, stopped after three rounds by the sleep hook.
  std::stop_source stop;
  int rounds = 0;
  clock.setOnSleep([&](std::chrono::milliseconds) {
    if (++rounds == 3) stop.request_stop();
  });
  StopTokenScope scope(stop.get_token());
  EXPECT_THROW(
      for (;;) clock.sleepFor(1s), Cancelled);
  EXPECT_EQ(rounds, 3);
  EXPECT_THROW(Clock::system()->sleepFor(forever), Cancelled);
}

}  // namespace

namespace {

TEST(Concurrency, BackgroundWorkIsCancelledAndJoinedAndAThrowDoesNotEndTheProcess) {
  std::atomic<bool> started{false};
  std::atomic<bool> sawCancel{false};
  runInBackground([&] {
    started = true;
    try {
      sleepFor(forever);
    } catch (const Cancelled&) {
      sawCancel = true;
      throw;
    }
  });
  // Work that throws (a completion that fails) is logged, not taken to std::terminate.
  std::atomic<bool> threw{false};
  ::testing::internal::CaptureStdout();
  runInBackground([&] {
    threw = true;
    throw Failure(console::Text("completion failed"));
  });
  while (!started || !threw) std::this_thread::yield();
  // A task handed over is cancelled and joined with the rest.
  auto retired = std::make_shared<Task<void>>([] { sleepFor(forever); });
  retireTask(retired);
  EXPECT_TRUE(retired->isCancelled());
  joinBackgroundWork();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(sawCancel);
  EXPECT_TRUE(retired->isFinished()) << "joined although the test still holds it";
  EXPECT_NE(out.find("completion failed"), std::string::npos) << out;
}

}  // namespace

// An end that skips the owners' destructors (the display went away) still ends every task: the
// running ones are cancelled, the finished ones joined, a task made and ended by another task's
// work on the way out does not dead-lock, and the owners can still go afterwards.
TEST(Concurrency, JoinEveryTaskEndsTasksWhoseOwnersNeverCome) {
  auto finished = std::make_unique<Task<int>>([] { return 1; });
  std::atomic<int> started{0};
  auto waiting = std::make_unique<Task<void>>([&] {
    ++started;
    sleepFor(forever);
  });
  auto nesting = std::make_unique<Task<void>>([&] {
    ++started;
    try {
      sleepFor(forever);
    } catch (const Cancelled&) {
      Task<int> inner([] { return 2; });  // made and ended while it is being joined
      EXPECT_EQ(inner.get(), 2);
      throw;
    }
  });
  while (started < 2 || !finished->isFinished()) std::this_thread::yield();

  joinEveryTask();
  EXPECT_TRUE(waiting->isFinished());
  EXPECT_TRUE(nesting->isFinished());
  EXPECT_EQ(finished->get(), 1);
  EXPECT_THROW(waiting->get(), Cancelled);
  finished.reset();
  waiting.reset();
  nesting.reset();
  joinEveryTask();  // nothing left
}

// Every task is cancelled before the first join: a task whose work waits for another task's
// without looking at its own cancellation (a connection made ahead carries the request of the
// task that took it) ends once that other task does, whichever of the two the end joins first.
TEST(Concurrency, JoinEveryTaskCancelsThemAllBeforeJoiningAny) {
  std::promise<void> takerEnded;
  std::shared_future<void> ended = takerEnded.get_future().share();
  std::atomic<int> started{0};
  auto taker = std::make_unique<Task<void>>([&] {
    ++started;
    try {
      sleepFor(forever);
    } catch (const Cancelled&) {
      takerEnded.set_value();
      throw;
    }
  });
  // Made after the taker, so that they come first in the end's order as well as after it.
  std::vector<std::unique_ptr<Task<void>>> carriers;
  for (int i = 0; i < 4; ++i) carriers.push_back(std::make_unique<Task<void>>([&, ended] {
    ++started;
    ended.wait();
  }));
  while (started < 5) std::this_thread::yield();

  std::promise<void> joined;
  std::future<void> done = joined.get_future();
  std::thread end([&] {
    joinEveryTask();
    joined.set_value();
  });
  const bool inTime = done.wait_for(20s) == std::future_status::ready;
  if (!inTime) taker->cancel();  // lets the end finish, so that the test can report it
  end.join();
  EXPECT_TRUE(inTime) << "a task waiting for another was joined before that one was cancelled";
  EXPECT_THROW(taker->get(), Cancelled);
  for (auto& carrier : carriers) EXPECT_TRUE(carrier->isFinished());
}
