// The real `tavek` program ends promptly on SIGTERM, as a TV box's service manager expects:
// whatever it is doing, within a second plus the time its last settings write takes (a few
// seconds at most), and with the status of the signal or 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_environment.hpp"
#include "support/world.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;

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
  const auto sent = std::chrono::steady_clock::now();
  // The program's own limits are 0.8 s and 5 s more for a store write; the rest is slack for a
  // busy machine.
  while (!reaped() && std::chrono::steady_clock::now() - sent < 10s) std::this_thread::sleep_for(10ms);
  const bool ended = reaped();
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "still running 10 s after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal, not by itself";
  if (WIFEXITED(status)) {
    EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 128 + SIGTERM) << WEXITSTATUS(status);
  }
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace tavek
