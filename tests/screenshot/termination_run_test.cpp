// The real `tavek` program ends promptly on SIGTERM, as a TV box's service manager expects:
// whatever it is doing, within a second plus the time its last settings write takes (a few
// seconds at most), and with the status of the signal or 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

#include "child_environment.hpp"
#include "child_process.hpp"
#include "support/world.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;

// Whether the program `pid` ended within `limit`, `status` saying how; one still running then is
// killed.
bool endedWithin(pid_t pid, int& status, std::chrono::milliseconds limit) {
  const auto reaped = [&] { return status != -1 || ::waitpid(pid, &status, WNOHANG) == pid; };
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!reaped() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  if (reaped()) return true;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return false;
}

TEST(ApplicationTermination, SigtermEndsTheProgramPromptly) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  test::World world;
  const auto home = std::filesystem::temp_directory_path() / ("tavek-term-" + std::to_string(::getpid()));
  std::filesystem::remove_all(home);
  world.writeConfig((home / "config" / "tavek").string());
  test::ChildEnvironment environment(home);
  std::string program = TAVEK_BINARY;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environment.envp()), 0);
  int status = -1;
  auto reaped = [&] { return status != -1 || (::waitpid(pid, &status, WNOHANG) == pid); };

  // Running, with the home screen loading its rows and pictures.
  const auto started = std::chrono::steady_clock::now();
  while (world.requestCount("tmdbImages") < 1 && !reaped() && std::chrono::steady_clock::now() - started < 60s)
    std::this_thread::sleep_for(100ms);
  ASSERT_FALSE(reaped()) << "the program ended at start";

  ::kill(pid, SIGTERM);
  // The program's own limits are 0.8 s and 5 s more for a store write; the rest is slack for a
  // busy machine.
  ASSERT_TRUE(endedWithin(pid, status, 10s)) << "still running 10 s after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal, not by itself";
  if (WIFEXITED(status)) {
    EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 128 + SIGTERM) << WEXITSTATUS(status);
  }
  std::filesystem::remove_all(home);
}


// Standard output a pipe of one page that nobody reads (a service manager whose reader stalled, a
// pager left open): neither the stop that SIGTERM asks for nor the end at once of a second Ctrl-C
// waits for it. What the program wrote before it ended comes out afterwards whole, in order.
TEST(ApplicationTermination, AStandardOutputNobodyReadsHoldsUpNoStop) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  struct Case {
    const char* name;
    std::vector<int> signals;
  };
  const Case cases[] = {{"SIGTERM", {SIGTERM}}, {"Ctrl-C twice", {SIGINT, SIGINT}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::World world;
    const auto home = std::filesystem::temp_directory_path() / ("tavek-stalled-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    world.writeConfig((home / "config" / "tavek").string());
    test::ChildEnvironment environment(home);
    environment.append("TAVEK_DEBUG", "1");  // a trace for every request: the page fills at the start
    test::StalledOutput output;
    const pid_t pid = output.start(TAVEK_BINARY, environment.envp());
    ASSERT_GT(pid, 0);
    int status = -1;
    auto reaped = [&] { return status != -1 || (::waitpid(pid, &status, WNOHANG) == pid); };

    const auto started = std::chrono::steady_clock::now();
    while (world.requestCount("tmdbImages") < 1 && !reaped() && std::chrono::steady_clock::now() - started < 60s)
      std::this_thread::sleep_for(100ms);
    ASSERT_FALSE(reaped()) << "the program ended at start";
    // Whatever room the program's own lines left in the page is filled with whole lines of the
    // test's, so that the next line of the program finds the output full.
    const std::string filler = "filler of the test\n";
    ASSERT_TRUE(output.fill(filler));

    for (std::size_t i = 0; i < c.signals.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(100ms);
      ::kill(pid, c.signals[i]);
    }
    // The program's own limits are 0.8 s and 5 s more for a store write (a second Ctrl-C: none);
    // the rest is slack for a busy machine.
    EXPECT_TRUE(endedWithin(pid, status, 10s)) << "still running 10 s after the signal, with its output full";
    // A second Ctrl-C that comes once the stop has let its signals go ends the program by the
    // signal's own default, which is also an end at once; any other signal is a fault.
    const bool secondCtrlC = c.signals.size() > 1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
    EXPECT_TRUE(WIFEXITED(status) || secondCtrlC) << "ended by a signal, not by itself";

    // Read only now, to its end.
    const std::string text = output.drain();
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "a line cut short";
    std::istringstream lines(text);
    int startedLines = 0;
    int fillerRuns = 0;
    bool inFiller = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("Tavek started")) ++startedLines;
      const bool isFiller = line + "\n" == filler;
      if (isFiller && !inFiller) ++fillerRuns;
      inFiller = isFiller;
    }
    EXPECT_EQ(startedLines, 1) << text;
    EXPECT_LE(fillerRuns, 1) << "the program's lines went around the test's";
    std::filesystem::remove_all(home);
  }
}

// Standard output whose reader leaves (`tavek | head -c 300`, a socket whose peer closes): the
// program runs on, writing its lines nowhere, and SIGTERM still ends it with the status of a stop.
// An end by SIGPIPE would take the viewer's screen with it.
TEST(ApplicationTermination, AReaderThatLeavesEndsNothing) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  struct Case {
    const char* name;
    bool socket;
    // TAVEK_DEBUG=1, and the reader leaves after 300 bytes: a line for every request follows.
    // Without it the reader takes every line until the program runs, and the first line after is
    // SIGTERM's own.
    bool traces;
  };
  const Case cases[] = {{"a pipe read for 300 bytes, with traces", false, true},
                        {"a pipe read until the program runs", false, false},
                        {"a socket read for 300 bytes, with traces", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::World world;
    const auto home = std::filesystem::temp_directory_path() / ("tavek-leaving-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    world.writeConfig((home / "config" / "tavek").string());
    test::ChildEnvironment environment(home);
    if (c.traces) environment.append("TAVEK_DEBUG", "1");
    int ends[2];
    ASSERT_EQ(c.socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : ::pipe2(ends, O_CLOEXEC), 0);
    const pid_t pid = test::startWithOutput(TAVEK_BINARY, environment.envp(), ends[1]);
    ::close(ends[1]);
    ASSERT_GT(pid, 0);
    int status = -1;
    auto reaped = [&] { return status != -1 || (::waitpid(pid, &status, WNOHANG) == pid); };
    const auto running = [&] { return world.requestCount("tmdbImages") >= 1; };

    std::string got;
    const auto started = std::chrono::steady_clock::now();
    auto quietSince = started;
    char buffer[300];
    while (std::chrono::steady_clock::now() - started < 60s) {
      if (c.traces ? got.size() >= sizeof buffer : running() && std::chrono::steady_clock::now() - quietSince > 500ms) break;
      pollfd entry{ends[0], POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      const ssize_t n = ::read(ends[0], buffer, c.traces ? sizeof buffer - got.size() : sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
      quietSince = std::chrono::steady_clock::now();
    }
    ::close(ends[0]);
    ASSERT_NE(got.find("Tavek started"), std::string::npos) << got;

    // Running on with the home loading its pictures, and a while longer.
    while (world.requestCount("tmdbImages") < 1 && !reaped() && std::chrono::steady_clock::now() - started < 60s)
      std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(2s);
    const auto how = [&] {
      return WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                 : "status " + std::to_string(WEXITSTATUS(status));
    };
    if (reaped()) {
      ADD_FAILURE() << "ended after its reader left: " << how();
      std::filesystem::remove_all(home);
      continue;
    }

    ::kill(pid, SIGTERM);
    EXPECT_TRUE(endedWithin(pid, status, 10s)) << "still running 10 s after SIGTERM";
    // 0, or the signal's status when a busy machine kept the stop past its bound.
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 128 + SIGTERM)) << how();
    std::filesystem::remove_all(home);
  }
}

}  // namespace
}  // namespace tavek
