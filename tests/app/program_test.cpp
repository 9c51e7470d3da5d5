#include "app/program.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_env.hpp"

namespace tavek::app {
namespace {

using namespace std::chrono_literals;

// A start with standard input, output or error closed (a launcher's `tavek <&- >&- 2>&-`): each
// closed one is opened on /dev/null, so that the next file opened (the instance lock) takes a number
// of its own and no console line goes into it; one left open stays what it was. Run in a forked
// child, whose descriptors the test may close; it answers through a pipe above the three.
TEST(Program, ClosedStandardStreamsAreOpenedOnDevNull) {
  const std::string file = (std::filesystem::path(::testing::TempDir()) / "standard-streams-file").string();
  struct Answer {
    bool allOpen = false;
    int nextFile = -1;
    char targets[3][128] = {};  // what 0, 1 and 2 are after the call
  };
  auto target = [](int fd, char (&into)[128]) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, into, sizeof into - 1);
    into[n > 0 ? n : 0] = '\0';
  };
  char before[3][128];
  for (int fd = 0; fd < 3; ++fd) target(fd, before[fd]);
  const std::vector<std::vector<int>> closings = {{}, {0}, {1}, {2}, {0, 1}, {1, 2}, {0, 1, 2}};
  for (const auto& closed : closings) {
    std::string name = "closed:";
    for (int fd : closed) name += " " + std::to_string(fd);
    int answer[2];
    ASSERT_EQ(::pipe2(answer, O_CLOEXEC), 0);
    ASSERT_GT(answer[1], 2);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Nothing here allocates: the test program has threads.
      ::close(answer[0]);
      for (int fd : closed) ::close(fd);
      Answer got;
      got.allOpen = openClosedStandardStreams();
      got.nextFile = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      for (int fd = 0; fd < 3; ++fd) target(fd, got.targets[fd]);
      const bool sent = ::write(answer[1], &got, sizeof got) == static_cast<ssize_t>(sizeof got);
      ::_exit(sent ? 0 : 1);
    }
    ::close(answer[1]);
    Answer got;
    const ssize_t n = ::read(answer[0], &got, sizeof got);
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof got)) << name;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
    EXPECT_TRUE(got.allOpen) << name;
    EXPECT_GT(got.nextFile, 2) << name;
    for (int fd = 0; fd < 3; ++fd) {
      const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
      EXPECT_STREQ(got.targets[fd], wasClosed ? "/dev/null" : before[fd]) << name << ", descriptor " << fd;
    }
  }
  std::filesystem::remove(file);
}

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

// The start says where the configuration came from: the file, or why the built-in defaults are
// used instead (no file, or a file that could not be used, whatever the reason).
TEST(Program, TheStartSaysWhereItsConfigurationCameFrom) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "start-line";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "config.json").string();
  const std::string used = "Tavek started; configuration from " + path;
  const std::string none = "Tavek started; no configuration file at " + path + ", so the built-in defaults are used";
  const std::string refused = "Tavek started; the configuration in " + path +
                              " could not be used (see above), so the built-in defaults are used";
  struct Case {
    const char* name;
    std::optional<std::string> text;  // absent: no file
    std::string line;
  };
  const Case cases[] = {
      {"no file", std::nullopt, none},
      {"an empty object", "{}", used},
      {"a service", R"({"services": {"tmdb": {"apiKey": "k"}}})", used},
      {"a pin that can match nothing", R"({"services": {"backend": {"pins": ["x"]}}})", used},
      {"a misspelt service", R"({"services": {"tmbd": {}}})", refused},
      {"not JSON", "{", refused},
      {"empty", "", refused},
      {"a plain http address", R"({"services": {"kra": {"baseUrl": "http://kra.example.org"}}})", refused},
      {"over a megabyte", "{\"x\": \"" + std::string(1u << 20, 'a') + "\"}", refused},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(path);
    if (c.text) std::ofstream(path, std::ios::binary) << *c.text;
    ::testing::internal::CaptureStdout();
    const auto config = platform::Config::load(path);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(startedLine(config, path).str(), c.line) << c.name;
  }
  std::filesystem::remove_all(path);
  std::filesystem::create_directory(path);  // a folder where the file should be
  ::testing::internal::CaptureStdout();
  const auto config = platform::Config::load(path);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(startedLine(config, path).str(), refused);
  std::filesystem::remove_all(folder);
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
      {[] { return stoppedBy(std::bad_alloc()); }, "Tavek stopped: out of memory\n"},
      // Another library's text may quote what it read: the line gives its kind and size.
      {[] { return stoppedBy(std::runtime_error("a reply's \"name\"")); },
       "Tavek stopped: an error of another kind (a text of 16 bytes)\n"},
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
