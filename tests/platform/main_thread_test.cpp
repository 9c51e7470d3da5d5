#include "platform/main_thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/concurrency.hpp"

namespace tavek::platform {
namespace {

TEST(MainThreadReads, ABackgroundTaskReadsOnTheMainThreadAndSeesItsErrors) {
  MainQueue::markMainThread();
  const auto mainId = std::this_thread::get_id();
  Task<std::thread::id> reader([] { return readOnMainThread<std::thread::id>([] { return std::this_thread::get_id(); }); });
  Task<bool> failing([] {
    try {
      runOnMainThread([] { throw std::runtime_error("no"); });
    } catch (const std::runtime_error&) {
      return true;
    }
    return false;
  });
  // Both wait until the main thread drains its queue.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int ran = 0;
  while (ran < 2 && std::chrono::steady_clock::now() < deadline) {
    ran += MainQueue::drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(reader.get(), mainId);
  EXPECT_TRUE(failing.get());
  // On the main thread itself the read runs in place.
  EXPECT_EQ(readOnMainThread<int>([] { return 7; }), 7);
}

TEST(MainThreadReads, ACancelledWaitEnds) {
  MainQueue::markMainThread();
  Task<bool> waiting([] {
    try {
      runOnMainThread([] {});
    } catch (const Cancelled&) {
      return true;
    }
    return false;
  });
  waiting.cancel();
  EXPECT_TRUE(waiting.get());
  MainQueue::drain();
}

}  // namespace
}  // namespace tavek::platform
