#include "platform/termination.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/defaults.hpp"
#include "support/shared_folder.hpp"

namespace tavek::platform {
namespace {

using namespace std::chrono_literals;

using test::folderSharedWithChild;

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

// A program that does not stop in time is ended, but not in the middle of its last store write:
// the write under way (here its value takes seconds to make, as a slow flash card takes to sync)
// and the pending changes reach the file first.
TEST(TerminationGuardDeathTest, AStoreWriteUnderWayFinishesBeforeTheProgramEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char* kFolderVariable = "TAVEK_TEST_TERMINATION_FOLDER";
  const std::filesystem::path folder = folderSharedWithChild(kFolderVariable, "tavek-term");
  ASSERT_FALSE(folder.empty());
  const std::string path = (folder / "defaults.json").string();
  {
    DefaultsStore store(path);
    store.set("rows", "old");
  }
  EXPECT_EXIT(
      {
        DefaultsStore store(path);
        std::atomic<bool> making{false};
        store.setDeferred("rows", [&making] {
          making = true;
          std::this_thread::sleep_for(1500ms);
          return nlohmann::json("newest");
        });
        store.synchronizeLater();
        while (!making) std::this_thread::sleep_for(1ms);
        store.set("setting", "changed meanwhile");
        TerminationGuard guard([] {}, 100ms, [&store] { store.flush(); }, 20s);
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(60s);  // a main thread that never gets back to its loop
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
  {
    DefaultsStore after(path);
    EXPECT_EQ(after.string("rows"), "newest");
    EXPECT_EQ(after.string("setting"), "changed meanwhile");
  }
  std::filesystem::remove_all(folder);
  ::unsetenv(kFolderVariable);
}

// The bound holds even for a write that never ends.
TEST(TerminationGuardDeathTest, AWriteThatNeverEndsDoesNotKeepTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TerminationGuard guard([] {}, 100ms, [] { std::this_thread::sleep_for(60s); }, 300ms);
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(60s);
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
}

// An end that cannot go back to the loop (the display went away): an orderly end that returns
// ends the process at once with the status asked for; one that does not (a task that never stops)
// is given up after the grace, and only the last writes still run, within a bound of their own.
TEST(EndProcessWithinDeathTest, AnOrderlyEndThatDoesNotReturnIsGivenUpAndTheLastWritesStillRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char* kFolderVariable = "TAVEK_TEST_END_FOLDER";
  const std::filesystem::path folder = folderSharedWithChild(kFolderVariable, "tavek-end");
  ASSERT_FALSE(folder.empty());
  const auto written = [&folder](const char* name) { return std::filesystem::exists(folder / name); };
  const auto mark = [&folder](const char* name) {
    return [path = folder / name] {
      if (std::FILE* file = std::fopen(path.c_str(), "w")) std::fclose(file);
    };
  };

  EXPECT_EXIT(endProcessWithin(3, mark("orderly"), 60s, mark("in time, last writes")), ::testing::ExitedWithCode(3), "");
  EXPECT_TRUE(written("orderly"));
  EXPECT_FALSE(written("in time, last writes")) << "an orderly end that returns has written what it had to";

  EXPECT_EXIT(endProcessWithin(4, [] { std::this_thread::sleep_for(60s); }, 200ms, mark("stuck, last writes")),
              ::testing::ExitedWithCode(4), "");
  EXPECT_TRUE(written("stuck, last writes"));

  EXPECT_EXIT(endProcessWithin(5, [] { std::this_thread::sleep_for(60s); }, 200ms,
                               [] { std::this_thread::sleep_for(60s); }, 300ms),
              ::testing::ExitedWithCode(5), "");
  std::filesystem::remove_all(folder);
  ::unsetenv(kFolderVariable);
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
