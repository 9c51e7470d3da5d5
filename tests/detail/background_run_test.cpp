// The view models' background runs: a cancelled run is joined with the process's background work
// (never left running on its own), and the requests it runs side by side all see its cancellation,
// also those started while it is being cancelled from the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "detail/background_run.hpp"
#include "platform/concurrency.hpp"

namespace tavek::detail {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundRunTest, ACancelledRunIsJoinedBeforeTheProcessEnds) {
  platform::MainQueue::markMainThread();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto started = std::make_shared<std::atomic<bool>>(false);
  {
    BackgroundRun run;
    run.start([ended, started](const BackgroundRun::Poster&) {
      started->store(true);
      try {
        platform::sleepFor(60s);
      } catch (...) {
        std::this_thread::sleep_for(50ms);  // winds down a little after the cancellation
        ended->store(true);
        throw;
      }
    });
    while (!started->load()) std::this_thread::yield();
    run.cancel();  // Back: returns at once, the worker still winds down
  }
  platform::joinBackgroundWork();  // what main does before the singletons go
  EXPECT_TRUE(ended->load()) << "a cancelled run was still running after the background work was joined";
}

TEST(BackgroundRunTest, EveryParallelRequestSeesTheRunsCancellation) {
  // Requests are started on the worker while the main thread cancels the run; every one of them,
  // including those started after the cancellation, ends promptly with Cancelled.
  constexpr int rounds = 20;
  for (int round = 0; round < rounds; ++round) {
    auto outcomes = std::make_shared<std::vector<bool>>();  // true: the request was cancelled
    auto startedSome = std::make_shared<std::atomic<int>>(0);
    auto finishedAt = std::make_shared<std::chrono::steady_clock::time_point>();
    platform::Task<void> run([outcomes, startedSome, finishedAt] {
      ParallelRequests requests;
      std::vector<std::shared_ptr<platform::Task<bool>>> tasks;
      const auto start = [&] {
        tasks.push_back(requests.start<bool>([] {
          try {
            platform::sleepFor(30s);
            return false;
          } catch (const platform::Cancelled&) {
            return true;
          }
        }));
        startedSome->fetch_add(1);
      };
      while (!platform::currentStopToken().stop_requested()) start();
      for (int i = 0; i < 3; ++i) start();
      for (auto& task : tasks) outcomes->push_back(task->get());
      *finishedAt = std::chrono::steady_clock::now();
    });
    while (startedSome->load() < 1 + round % 4) std::this_thread::yield();
    const auto cancelledAt = std::chrono::steady_clock::now();
    run.cancel();
    run.get();
    ASSERT_GE(outcomes->size(), 4u);
    for (std::size_t i = 0; i < outcomes->size(); ++i)
      ASSERT_TRUE((*outcomes)[i]) << "round " << round << ": request " << i << " of " << outcomes->size() << " ran on";
    EXPECT_LT(*finishedAt - cancelledAt, 10s) << "round " << round;
  }
}

}  // namespace
}  // namespace tavek::detail
