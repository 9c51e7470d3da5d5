#include "platform/termination.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace tavek::platform {
namespace {

using namespace std::chrono_literals;

// A main thread that never gets back to its loop (as in a save that loops) still ends within the
// grace period, with the status of the signal.
TEST(TerminationGuardDeathTest, AProgramThatDoesNotStopEndsAfterTheGracePeriod) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<bool> asked{false};
        TerminationGuard guard([&] { asked = true; }, 300ms);
        const auto start = std::chrono::steady_clock::now();
        ::kill(::getpid(), SIGTERM);
        // Busy, not looking at `asked`; far longer than the grace period.
        while (std::chrono::steady_clock::now() - start < 20s) {
        }
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
}

TEST(TerminationGuardDeathTest, ASecondSignalEndsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TerminationGuard guard([] {}, 60s);
        ::kill(::getpid(), SIGINT);
        std::this_thread::sleep_for(200ms);
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(20s);
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
}

TEST(TerminationGuard, TheQuitRequestComesFirstAndAProgramThatStopsInTimeEndsNormally) {
  std::atomic<bool> asked{false};
  {
    TerminationGuard guard([&] { asked = true; }, 120s);
    ::kill(::getpid(), SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!asked && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(asked);
  struct sigaction current {};
  ::sigaction(SIGTERM, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_DFL) << "the handler before the guard is back";
}

}  // namespace
}  // namespace tavek::platform
