#include "app/program.hpp"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/scoped_env.hpp"

namespace tavek::app {
namespace {

using namespace std::chrono_literals;

TEST(Program, RefusesEveryArgument) {
  struct Case {
    int argc;
    std::optional<int> status;
    std::string line;
  };
  for (const Case& c : {Case{1, std::nullopt, ""},
                        Case{2, 2, "Tavek takes no command-line arguments; see the README\n"},
                        Case{3, 2, "Tavek takes no command-line arguments; see the README\n"}}) {
    ::testing::internal::CaptureStdout();
    const auto status = refuseArguments(c.argc);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line) << c.argc;
    EXPECT_EQ(status, c.status) << c.argc;
  }
}

TEST(Program, ASecondInstanceIsRefusedAndTheFirstRuns) {
  const platform::InstanceLock first(instanceLockPath());
  ASSERT_TRUE(first.held()) << first.error();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(refuseSecondInstance(first), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  const platform::InstanceLock second(instanceLockPath());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(refuseSecondInstance(second), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Tavek is already running\n");
}

// A configuration folder where no lock file can be made: the run goes on, and says that a second
// instance would go unnoticed.
TEST(Program, ALockThatCannotBeTakenIsSaidAndTheRunGoesOn) {
  const auto blocker = std::filesystem::temp_directory_path() / "program-test-not-a-folder";
  std::ofstream(blocker) << "a file where the configuration folder would be";
  test::ScopedEnv config("XDG_CONFIG_HOME", blocker.c_str());
  const platform::InstanceLock lock(instanceLockPath());
  ASSERT_FALSE(lock.held());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(refuseSecondInstance(lock), std::nullopt);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Tavek: cannot lock " + blocker.string() + "/tavek/tavek.lock (", 0), 0u) << out;
  EXPECT_NE(out.find("); another instance would not be noticed\n"), std::string::npos) << out;
  std::filesystem::remove(blocker);
}

TEST(Program, AFailedRunSaysWhyAndEndsWithStatusOne) {
  struct Case {
    std::function<int()> end;
    std::string line;
  };
  const Case cases[] = {
      {[] { return windowFailed(ui::WindowError("no X server accepted the connection", ":7")); },
       "Tavek cannot open its window on display :7: no X server accepted the connection\n"},
      {[] { return windowFailed(ui::WindowError("no video driver")); }, "Tavek cannot open its window: no video driver\n"},
      {[] { return stoppedBy(std::runtime_error("out of memory")); }, "Tavek stopped: out of memory\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    const int status = c.end();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(status, 1) << c.line;
  }
}

// A signal asks the window loop to quit; a program that still runs after the grace period is ended
// with the signal's status.
TEST(ProgramDeathTest, ASignalAsksTheWindowLoopToQuitAndALateProgramIsEnded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (SDL_Init(SDL_INIT_EVENTS) != 0) std::_Exit(5);
        const platform::TerminationGuard guard = quitOnSignals();
        ::kill(::getpid(), SIGTERM);
        const auto start = std::chrono::steady_clock::now();
        SDL_Event event;
        while (std::chrono::steady_clock::now() - start < 10s) {
          if (SDL_WaitEventTimeout(&event, 100) && event.type == SDL_QUIT) {
            std::fputs("asked to quit\n", stderr);
            break;
          }
        }
        // Does not stop, as a main thread caught in a long step would not.
        std::this_thread::sleep_for(20s);
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "asked to quit");
}

}  // namespace
}  // namespace tavek::app
