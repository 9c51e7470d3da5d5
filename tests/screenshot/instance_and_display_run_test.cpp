// The real `tavek` program and what surrounds it: a second start on the same configuration
// folder, and the X server going away under a running window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_environment.hpp"
#include "child_process.hpp"
#include "display_relay.hpp"
#include "platform/instance_lock.hpp"
#include "play_first_film.hpp"
#include "private_display.hpp"
#include "support/world.hpp"
#include "x_windows.hpp"

extern char** environ;

namespace tavek {
namespace {

using namespace std::chrono_literals;
using test::aheadOfOtherWork;
using test::Child;
using test::readFile;
using test::PrivateDisplay;
using test::waitUntil;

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

// Started with standard input, output or error closed, alone or all three, as some launchers and
// supervisors do: the program runs as ever and ends as asked, and the instance lock holds its
// process number alone. A closed descriptor that the lock took would have had every console line
// written into it, over the number.
TEST_F(RealProgram, ClosedStandardStreamsAtTheStartChangeNothing) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  test::ChildEnvironment environment(home);
  const auto lock = home / "config" / "tavek" / "tavek.lock";
  const std::vector<std::vector<int>> closings = {{0}, {1}, {2}, {0, 1, 2}};
  for (const auto& closed : closings) {
    std::string name = "closed";
    for (const int fd : closed) name += "-" + std::to_string(fd);
    world.clearLog();
    Child program({TAVEK_BINARY}, environment.envp(), home / name, closed);
    ASSERT_TRUE(program.started()) << name;
    // The home asks TMDb for its rows at every start (its pictures may come from the disk cache).
    EXPECT_TRUE(waitUntil([&] { return world.requestCount("tmdb") >= 1 || program.exited(); }, 60s) &&
                !program.exited())
        << name << ": " << program.out() << program.err();
    const std::string holder = std::to_string(program.pid()) + "\n";
    EXPECT_EQ(readFile(lock), holder) << name;
    program.signal(SIGTERM);
    // 0, or the signal's status when a busy machine kept the stop past its bound; never a status
    // that a stray byte read as a signal would give.
    const int status = program.exitCode(30s);
    EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << name << ": " << status << "\n" << program.out() << program.err();
    // The lines of the end ("Tavek stopping") went nowhere near it either.
    EXPECT_EQ(readFile(lock), holder) << name;
    if (std::find(closed.begin(), closed.end(), 1) == closed.end()) {
      EXPECT_NE(program.out().find("Tavek started"), std::string::npos) << name << ": " << program.out();
      // An end past the bound is said by its own line instead.
      const char* end = status == 0 ? "Tavek stopping" : "not stopped within";
      EXPECT_NE(program.out().find(end), std::string::npos) << name << ": " << program.out();
    }
  }
}

// Any argument is refused with one line and status 2, before a window, a lock or a store: on a
// display that no server answers, a program that went on would say it cannot open its window.
TEST_F(RealProgram, AnArgumentIsRefusedBeforeAnythingOpens) {
  std::vector<std::string> environment{"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                        "DISPLAY=:65000", "LANG=C.UTF-8"};
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  for (const std::string argument : {"--help", "-h", "movie"}) {
    Child program({TAVEK_BINARY, argument}, environment, home / "arguments");
    EXPECT_EQ(program.exitCode(30s), 2) << argument << ": " << program.out() << program.err();
    EXPECT_EQ(program.out(), "Tavek takes no command-line arguments; see the README\n") << argument;
    EXPECT_EQ(program.err(), "") << argument;
    EXPECT_FALSE(std::filesystem::exists(home / "config" / "tavek" / "tavek.lock")) << argument;
  }
}

// Ctrl-C while the home's replies are still on their way: the transfers the program cancels
// itself are no network errors, and the console says nothing of them.
TEST_F(RealProgram, CtrlCWhileRepliesArePendingPrintsNoError) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  world.setLatency(60s);
  test::ChildEnvironment environment(home);
  // The orderly end is what could print the cancellations. On a machine so busy that the window
  // loop's last frame outlasts the grace, the program ends without it and shows nothing: that
  // run is tried again, and the program runs ahead of the machine's other work where it may.
  std::string out;
  for (int run = 0; run < 5 && out.find("Tavek stopping") == std::string::npos; ++run) {
    world.clearLog();
    Child program(aheadOfOtherWork({TAVEK_BINARY}), environment.envp(), home / ("tavek-" + std::to_string(run)));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(waitUntil([&] { return world.requestCount("tmdb") >= 3 || program.exited(); }, 60s) && !program.exited())
        << program.out();
    program.signal(SIGINT);
    program.exitCode(30s);
    out = program.out();
  }
  EXPECT_NE(out.find("Tavek stopping"), std::string::npos) << out;
  EXPECT_EQ(out.find("cancelled"), std::string::npos) << out;
  EXPECT_EQ(out.find("rror"), std::string::npos) << out;
}

// A CA file that cannot be used: the console names it once and each host once, not once for
// every request that fails for it. One that is a FIFO nobody writes is refused without a wait,
// as a missing one is: no request waits on it, and SIGTERM stops the program as it would without
// it (it once waited for the FIFO forever, and SIGTERM ended it through its watchdog).
TEST_F(RealProgram, AnUnusableCaFileGivesOneLinePerService) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const auto configFile = home / "config" / "tavek" / "config.json";
  const std::string written = readFile(configFile);
  const std::string fifo = (home / "fifo-ca.pem").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, std::string> files[] = {
      {(home / "missing-ca.pem").string(), " cannot be read (No such file or directory)"},
      {fifo, " is not a regular file (a FIFO)"},
  };
  for (const auto& [file, problem] : files) {
    SCOPED_TRACE(file);
    world.clearLog();
    std::string config = written;
    const auto ca = config.find(world.caFile());
    ASSERT_NE(ca, std::string::npos) << config;
    config.replace(ca, world.caFile().size(), file);
    std::ofstream(configFile, std::ios::trunc) << config;

    test::ChildEnvironment environment(home);
    Child program({TAVEK_BINARY}, environment.envp(), home / "tavek");
    ASSERT_TRUE(program.started());
    const std::string hostLine = ": no request goes out while the CA file " + file + " cannot be used";
    // The home asks TMDb for its rows and Trakt for its own, every one of them failing; the first
    // failures come within seconds, and the rest of the home's requests soon after.
    ASSERT_TRUE(waitUntil([&] { return program.out().find(hostLine) != std::string::npos || program.exited(); }, 60s) &&
                !program.exited())
        << program.out();
    std::this_thread::sleep_for(5s);
    program.signal(SIGTERM);
    const int status = program.exitCode(30s);
    // 0, or the signal's status when a busy machine kept the stop past its bound.
    EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
    const std::string out = program.out();
    std::size_t fileLines = 0;
    std::vector<std::string> hosts;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("The CA file " + file)) {
        ++fileLines;
        EXPECT_TRUE(line.starts_with("The CA file " + file + problem + ": ")) << line;
      }
      if (const auto at = line.find(hostLine); at != std::string::npos) hosts.push_back(line.substr(0, at));
      EXPECT_EQ(line.find("A secure connection"), std::string::npos) << out;
      EXPECT_EQ(line.find("Network error"), std::string::npos) << out;
    }
    EXPECT_EQ(fileLines, 1u) << out;
    EXPECT_FALSE(hosts.empty()) << out;
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(std::adjacent_find(hosts.begin(), hosts.end()), hosts.end()) << out;
    for (const auto& service : {"tmdb", "trakt"}) EXPECT_EQ(world.requestCount(service), 0u) << service;
  }
}

// The private display, reached through a relay on a display number of its own that passes on
// each connection's set-up and breaks the connection at the first request after it: the display
// goes away while the program is still connecting, inside the window library's start, before
// the window exists.
class BreakingRelay {
 public:
  explicit BreakingRelay(const std::string& serverNumber) : server_("/tmp/.X11-unix/X" + serverNumber) {}
  bool listening() const { return listener_.listening(); }
  std::string name() const { return listener_.name(); }
  int broken() const { return broken_; }

 private:
  void serve(int listener, const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd entry{listener, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) relay(client, stop);
    }
  }
  // One connection at a time, as the program makes them.
  void relay(int client, const std::stop_token& stop) {
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = test::unixAddress(server_);
    bool open = ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    bool replied = false;
    char buffer[65536];
    while (open && !stop.stop_requested()) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0) continue;
      if (fds[0].revents) {
        if (replied) {  // the first request after the set-up: the display goes
          ++broken_;
          break;
        }
        const ssize_t size = ::read(client, buffer, sizeof buffer);
        open = size > 0 && test::writeAll(server, buffer, static_cast<std::size_t>(size));
      }
      if (open && fds[1].revents) {
        const ssize_t size = ::read(server, buffer, sizeof buffer);
        open = size > 0 && test::writeAll(client, buffer, static_cast<std::size_t>(size));
        replied = true;
      }
    }
    ::close(client);
    ::close(server);
  }

  std::string server_;
  std::atomic<int> broken_{0};
  test::DisplayListener listener_{150, 400, [this](int listener, std::stop_token stop) { serve(listener, stop); }};  // last: its thread uses the rest
};

// The display goes away while the program connects to it, before its window exists (where a kill
// at start can land): the same orderly end as under a running window, not Xlib's exit().
TEST_F(RealProgram, LosingTheDisplayWhileConnectingEndsTheProgramInOrder) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  PrivateDisplay display(home / "xvfb");
  ASSERT_TRUE(display.started()) << display.err();
  BreakingRelay relay(display.number());
  ASSERT_TRUE(relay.listening());
  Child program({TAVEK_BINARY}, PrivateDisplay::environmentOn(relay.name(), home)->envp(), home / "tavek");
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.exitCode(60s), 1) << program.out() << program.err();
  EXPECT_GE(relay.broken(), 1);
  const std::string out = program.out();
  EXPECT_NE(out.find("Tavek: the connection to the display was lost; stopping\n"), std::string::npos)
      << out << program.err();
  EXPECT_EQ(out.find("Tavek cannot open its window"), std::string::npos) << out;
  const std::string err = program.err();
  EXPECT_EQ(err.find("X connection to"), std::string::npos) << err;
  EXPECT_EQ(err.find("XIO"), std::string::npos) << err;
}

// The X server goes away under the running window: the program ends in order, with one line and
// status 1, not through Xlib's exit() with its threads still running.
TEST_F(RealProgram, LosingTheDisplayEndsTheProgramInOrder) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  PrivateDisplay display(home / "xvfb");
  ASSERT_TRUE(display.started()) << display.err();
  Child program({TAVEK_BINARY}, display.environmentFor(home)->envp(), home / "tavek");
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(running(program)) << program.out() << program.err();

  display.kill();
  EXPECT_EQ(program.exitCode(60s), 1) << program.out() << program.err();
  const std::string out = program.out();
  EXPECT_NE(out.find("Tavek: the connection to the display was lost; stopping\n"), std::string::npos)
      << out << program.err();
  // Xlib's own ending says "X connection to :N broken" or "XIO: fatal IO error".
  const std::string err = program.err();
  EXPECT_EQ(err.find("X connection to"), std::string::npos) << err;
  EXPECT_EQ(err.find("XIO"), std::string::npos) << err;
}

// The same with standard output a pipe that is full and that nobody reads: the end after a lost
// display waits for it no more than any other end does.
TEST_F(RealProgram, LosingTheDisplayWithAStandardOutputNobodyReadsEndsAllTheSame) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  PrivateDisplay display(home / "xvfb");
  ASSERT_TRUE(display.started()) << display.err();
  test::StalledOutput output;
  ASSERT_TRUE(output.fill("x"));
  const pid_t pid = output.start(TAVEK_BINARY, display.environmentFor(home)->envp());
  ASSERT_GT(pid, 0);
  int status = -1;
  auto reaped = [&] { return status != -1 || ::waitpid(pid, &status, WNOHANG) == pid; };
  EXPECT_TRUE(waitUntil([&] { return world.requestCount("tmdbImages") >= 1 || reaped(); }, 60s) && !reaped())
      << "not running with its output full";

  display.kill();
  // The README's bound is a second and a half and a settings write; the rest is room for a busy
  // machine.
  const bool ended = waitUntil(reaped, 10s);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(ended) << "still running 10 s after its display went, with its output full";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

// The display goes away while a stream search waits for a host that took the search and never
// answers (its connection was made ahead, on a task of its own, while Wikidata answered): the
// program still ends within seconds, not when the host's limits run out or never, and lets go of
// its lock, so that the box can start it again.
TEST_F(RealProgram, LosingTheDisplayDuringASearchOnASilentHostEndsTheProgramWithinSeconds) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  PrivateDisplay display(home / "xvfb");
  ASSERT_TRUE(display.started()) << display.err();
  ASSERT_EQ(display.xdotool({"--version"}), 0) << test::notInstalled("xdotool");
  // Signed in nowhere, so HellSpy is the one source a search asks, and the first.
  world.setLatency("hellspy", 10min);
  Child program({TAVEK_BINARY}, display.environmentFor(home)->envp(), home / "tavek");
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(running(program)) << program.out() << program.err();

  test::playFirstFilm(display, program, world);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([&] { return world.requestCount("hellspy") >= 1 || program.exited(); }, 30s))
      << program.out();
  std::this_thread::sleep_for(500ms);
  ASSERT_FALSE(program.exited()) << program.out() << program.err();

  display.kill();
  const auto killed = std::chrono::steady_clock::now();
  // The program's own bounds are 1.5 s for its tasks and 5 s more for a store write, the rest is
  // slack for a busy machine; the transport's own limit on the silent host is 15 s.
  EXPECT_EQ(program.exitCode(10s), 1) << (program.exited() ? "" : "still running 10 s after the display went\n")
                                       << program.out() << program.err();
  if (program.exited()) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    std::cout << "ended " << took.count() << " ms after the display went\n";
  }
  EXPECT_NE(program.out().find("Tavek: the connection to the display was lost; stopping\n"), std::string::npos)
      << program.out();
  const platform::InstanceLock lock((home / "config" / "tavek" / "tavek.lock").string());
  EXPECT_TRUE(lock.held()) << "the lock is still held";
}

// A settings file of about `megabytes` MiB in the program's configuration folder.
void writeLargeSettings(const std::filesystem::path& home, int megabytes) {
  const auto path = home / "config" / "tavek" / "defaults.json";
  std::ofstream file(path);
  file << "{";
  const std::string value(100, 'v');
  // Each entry takes 117 to 119 bytes.
  for (int i = 0; i < megabytes * 9000; ++i) file << (i ? ",\n" : "\n") << "  \"key" << i << "\": \"" << value << "\"";
  file << "\n}\n";
}

// Waits until the program's window is up on `display`: the settings are still being read then.
bool windowShown(const PrivateDisplay& display, Child& program) {
  Display* x = XOpenDisplay(display.name().c_str());
  if (!x) return false;
  const bool shown = waitUntil([&] { return test::windowTitled(x, "Tavek") != 0 || program.exited(); }, 60s);
  XCloseDisplay(x);  // before the server goes: this process must not meet the broken connection
  return shown && !program.exited();
}

// A settings file near the store's limit, and the display lost as soon as the window is there,
// while that file is still being read: the program ends, with status 1 and its line, and leaves
// the settings as they were. How soon it ends (the README's second and a half) is a benchmark
// row (scripts/benchmarks --only ending), not a test that a busy machine could fail; the limit
// here only keeps a program that never ends from holding up the run.
TEST_F(RealProgram, LosingTheDisplayAtOnceWhileALargeSettingsFileIsReadEndsTheProgramAndKeepsTheSettings) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const auto settings = home / "config" / "tavek" / "defaults.json";
  writeLargeSettings(home, 51);
  ASSERT_GE(std::filesystem::file_size(settings), 51u << 20);
  const std::string written = readFile(settings);
  PrivateDisplay display(home / "xvfb");
  ASSERT_TRUE(display.started()) << display.err();
  // The program ends while the file is still being read: the read is stopped and its thread
  // joined, nothing has changed that would need it.
  auto environment = display.environmentFor(home);
  // A lost display ends the process with _exit once the settings are written, leaving the
  // screens' own threads as they are by design; under ThreadSanitizer those count as leaks.
  if (std::getenv("TSAN_OPTIONS")) environment->append("TSAN_OPTIONS", "report_thread_leaks=0");
  Child program(aheadOfOtherWork({TAVEK_BINARY}), environment->envp(), home / "tavek");
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(windowShown(display, program)) << program.out() << program.err();
  display.kill();
  const auto killed = std::chrono::steady_clock::now();
  EXPECT_EQ(program.exitCode(60s), 1) << (program.exited() ? "" : "still running 60 s after the display went\n")
                                        << program.out() << program.err();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
  std::cout << "ended " << took.count() << " ms after the display went\n";
  EXPECT_NE(program.out().find("Tavek: the connection to the display was lost; stopping\n"), std::string::npos)
      << program.out();
  // Nothing changed, so nothing was written over the file, and a read cut short moved nothing aside.
  EXPECT_TRUE(readFile(settings) == written) << "the settings file changed";
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(settings.parent_path()))
    if (const auto name = entry.path().filename().string(); name.starts_with("defaults.json.")) beside.push_back(name);
  EXPECT_EQ(beside, std::vector<std::string>{});
}

// SIGTERM while a settings file near the store's limit is still being read: a read has nothing
// to save, so the program ends within its bound (a second, and a few more for a settings
// write), not once the read is over (ten seconds and more on a slow box).
TEST_F(RealProgram, SigtermWhileALargeSettingsFileIsReadEndsWithinTheBound) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  writeLargeSettings(home, 51);
  PrivateDisplay display(home / "xvfb");
  ASSERT_TRUE(display.started()) << display.err();
  auto environment = display.environmentFor(home);
  // A program not stopped within its grace is ended with _exit, its threads left as they are by
  // design; under ThreadSanitizer those count as leaks.
  if (std::getenv("TSAN_OPTIONS")) environment->append("TSAN_OPTIONS", "report_thread_leaks=0");
  Child program(aheadOfOtherWork({TAVEK_BINARY}), environment->envp(), home / "tavek");
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(windowShown(display, program)) << program.out() << program.err();
  program.signal(SIGTERM);
  const auto sent = std::chrono::steady_clock::now();
  const int code = program.exitCode(60s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  std::cout << "ended " << took.count() << " ms after SIGTERM\n";
  EXPECT_TRUE(code == 0 || code == 128 + SIGTERM) << code << "\n" << program.out() << program.err();
  // 1 s and 5 s for a settings write; a busy machine is given the rest.
  EXPECT_LE(took, 7s) << program.out();
}

// No display while a settings file near the store's limit is read: the program says it cannot
// open its window and ends at once, not once the read is over.
TEST_F(RealProgram, WithNoDisplayALargeSettingsFileIsNotWaitedFor) {
  writeLargeSettings(home, 51);
  std::vector<std::string> environment{"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                       "XDG_CACHE_HOME=" + (home / "cache").string(), "DISPLAY=:65000",
                                       "LANG=C.UTF-8"};
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  const auto start = std::chrono::steady_clock::now();
  Child program(aheadOfOtherWork({TAVEK_BINARY}), environment, home / "tavek");
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.exitCode(60s), 1) << program.out() << program.err();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::cout << "ended " << took.count() << " ms after its start\n";
  EXPECT_NE(program.out().find("Tavek cannot open its window on display :65000"), std::string::npos) << program.out();
  // Starting and finding no server takes a fraction of a second; a busy machine is given a few.
  EXPECT_LE(took, 6s) << program.out();
}

}  // namespace
}  // namespace tavek
