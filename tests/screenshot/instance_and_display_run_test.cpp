// The real `tavek` program and what surrounds it: a second start on the same configuration
// folder, and the X server going away under a running window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "child_environment.hpp"
#include "support/world.hpp"

extern char** environ;

namespace tavek {
namespace {

using namespace std::chrono_literals;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

// A started program whose standard output and error go to files; killed if still running when
// the test ends.
class Child {
 public:
  Child(const std::vector<std::string>& command, char** envp, const std::filesystem::path& output) : output_(output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (output.string() + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (output.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0 && !exited()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool exited() {
    int status = 0;
    if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
  }
  // The exit status once ended by itself, -1 when it ended by a signal or not within `limit`.
  int exitCode(std::chrono::seconds limit) {
    if (!waitUntil([this] { return exited(); }, limit)) return -1;
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
  }
  void signal(int number) { ::kill(pid_, number); }
  std::string out() const { return readFile(output_.string() + ".out"); }
  std::string err() const { return readFile(output_.string() + ".err"); }

 private:
  std::filesystem::path output_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class RealProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    home = std::filesystem::temp_directory_path() / ("tavek-instance-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    world.writeConfig((home / "config" / "tavek").string());
  }
  void TearDown() override { std::filesystem::remove_all(home); }

  // Running, with the home screen loading its pictures.
  bool running(Child& child) {
    return waitUntil([&] { return world.requestCount("tmdbImages") >= 1 || child.exited(); }, 60s) && !child.exited();
  }

  test::World world;
  std::filesystem::path home;
};

// One instance per configuration folder: a second start says so and ends at once, before it
// opens a store; a lock left behind by a program that was killed blocks nothing.
TEST_F(RealProgram, ASecondInstanceOnTheSameFolderEndsAtOnce) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  test::ChildEnvironment environment(home);
  Child first({TAVEK_BINARY}, environment.envp(), home / "first");
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(running(first)) << first.out();

  Child second({TAVEK_BINARY}, environment.envp(), home / "second");
  EXPECT_EQ(second.exitCode(30s), 1);
  EXPECT_EQ(second.out(), "Tavek is already running\n");
  EXPECT_FALSE(first.exited());

  first.signal(SIGKILL);
  EXPECT_EQ(first.exitCode(10s), -1);
  world.clearLog();
  Child third({TAVEK_BINARY}, environment.envp(), home / "third");
  // Its pictures come from the disk cache now: the start line says it got past the lock.
  EXPECT_TRUE(waitUntil([&] { return third.out().find("Tavek started") != std::string::npos || third.exited(); }, 60s));
  EXPECT_FALSE(third.exited()) << third.out();
  third.signal(SIGTERM);
  third.exitCode(30s);
}

// The X server goes away under the running window: the program ends in order, with one line and
// status 1, not through Xlib's exit() with its threads still running.
TEST_F(RealProgram, LosingTheDisplayEndsTheProgramInOrder) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  // A display of its own, to be killed: Xvfb tells the number it picked through a pipe.
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  Child server({"Xvfb", "-displayfd", std::to_string(pipe[1]), "-screen", "0", "1280x720x24", "-nolisten", "tcp"},
               environ, home / "xvfb");
  ::close(pipe[1]);
  ASSERT_TRUE(server.started());
  std::string number;
  char c = 0;
  while (::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipe[0]);
  ASSERT_FALSE(number.empty()) << server.err();

  const std::string display = std::getenv("DISPLAY");
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  test::ChildEnvironment environment(home);
  ::setenv("DISPLAY", display.c_str(), 1);
  Child program({TAVEK_BINARY}, environment.envp(), home / "tavek");
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(running(program)) << program.out() << program.err();

  server.signal(SIGKILL);
  EXPECT_EQ(program.exitCode(60s), 1) << program.out() << program.err();
  const std::string out = program.out();
  EXPECT_NE(out.find("Tavek: the connection to the display was lost; stopping\n"), std::string::npos)
      << out << program.err();
  // Xlib's own ending says "X connection to :N broken" or "XIO: fatal IO error".
  const std::string err = program.err();
  EXPECT_EQ(err.find("X connection to"), std::string::npos) << err;
  EXPECT_EQ(err.find("XIO"), std::string::npos) << err;
}

}  // namespace
}  // namespace tavek
