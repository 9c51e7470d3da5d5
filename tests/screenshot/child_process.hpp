#pragma once
// Programs the screenshot tests start beside themselves (the real `tavek`, Xvfb, a window manager,
// xdotool): output to files, waited for within limits, killed when the test ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavek::test {

// A program the tests need and scripts/bootstrap installs (xdotool, evilwm) is missing: a fault of
// the machine the tests must not pass over, or they would pass having checked nothing.
inline std::string notInstalled(const std::string& program) {
  return program + " is not installed or does not run (scripts/bootstrap installs it)";
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether `condition` held within `limit`, looked at every 20 ms.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// A command run ahead of the machine's other work where the test may (as root): a test of a bound
// the README gives the program measures the program, not how busy the machine is. Without the
// right, nice says so on the program's error output and runs it as it is.
inline std::vector<std::string> aheadOfOtherWork(std::vector<std::string> command) {
  command.insert(command.begin(), {"nice", "-n", "-10"});
  return command;
}

// A started program whose standard output and error go to <output>.out and <output>.err (to the
// test's own when `output` is empty), with the descriptors `closed` closed (as a launcher's
// `<&- >&- 2>&-`); killed if still running when the test ends.
class Child {
 public:
  Child(const std::vector<std::string>& command, char** envp, const std::filesystem::path& output,
        const std::vector<int>& closed = {})
      : output_(output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, (output.string() + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      posix_spawn_file_actions_addopen(&actions, 2, (output.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    for (const int fd : closed) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // With the environment as "NAME=value" entries.
  Child(const std::vector<std::string>& command, std::vector<std::string> environment,
        const std::filesystem::path& output)
      : Child(command, pointers(environment).data(), output) {}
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
  // A program that never started counts as ended, with no status.
  bool exited() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
  }
  // The exit status once it ended by itself within `limit` (none: only if it has already ended);
  // -1 when it never started, ended by a signal or is still running.
  int exitCode(std::chrono::milliseconds limit = {}) {
    if (!waitUntil([this] { return exited(); }, limit) || !status_) return -1;
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
  }
  void signal(int number) { ::kill(pid_, number); }
  std::string out() const { return readFile(output_.string() + ".out"); }
  std::string err() const { return readFile(output_.string() + ".err"); }

 private:
  // Kept alive by the caller's temporary for the constructor's whole run.
  static std::vector<char*> pointers(std::vector<std::string>& entries) {
    std::vector<char*> result;
    for (auto& entry : entries) result.push_back(entry.data());
    result.push_back(nullptr);
    return result;
  }

  std::filesystem::path output_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Starts `program` (no arguments) with `output` as its standard output and the test's own standard
// error, with SIGPIPE at its default as a shell starts a program (the test's own process may
// ignore it); -1 when it did not start.
inline pid_t startWithOutput(const std::string& program, char** envp, int output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A pipe of one page as a started program's standard output, read only when the test chooses (a
// service manager whose reader stalled, a pager left open).
class StalledOutput {
 public:
  StalledOutput() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    read_ = ends[0];
    write_ = ends[1];
    ::fcntl(write_, F_SETPIPE_SZ, 4096);
  }
  ~StalledOutput() {
    if (read_ >= 0) ::close(read_);
    if (write_ >= 0) ::close(write_);
  }
  StalledOutput(const StalledOutput&) = delete;
  StalledOutput& operator=(const StalledOutput&) = delete;

  // Starts `program` (no arguments) with the pipe as its standard output, which only it writes to
  // from then on; -1 when it did not start.
  pid_t start(const std::string& program, char** envp) {
    const pid_t pid = startWithOutput(program, envp, write_);
    ::close(write_);
    write_ = -1;
    return pid;
  }
  // Fills what room is left with whole `unit`s, through a description of the test's own:
  // O_NONBLOCK on the one the program shares would change the program's output too.
  bool fill(const std::string& unit) {
    const int own = ::open(("/proc/self/fd/" + std::to_string(read_)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0) return false;
    while (::write(own, unit.data(), unit.size()) == static_cast<ssize_t>(unit.size())) {
    }
    ::close(own);
    return true;
  }
  // What is in the pipe, to its end (or five seconds without a byte).
  std::string drain() {
    std::string got;
    char buffer[65536];
    for (;;) {
      pollfd entry{read_, POLLIN, 0};
      if (::poll(&entry, 1, 5000) <= 0) break;
      const ssize_t n = ::read(read_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

// Runs a short command (xdotool) to its end: its exit status, or -1 (see Child::exitCode); one still
// running after `limit` is killed.
inline int runToEnd(const std::vector<std::string>& command, char** envp, std::chrono::milliseconds limit,
                    const std::filesystem::path& output = {}) {
  return Child(command, envp, output).exitCode(limit);
}
inline int runToEnd(const std::vector<std::string>& command, std::vector<std::string> environment,
                    std::chrono::milliseconds limit, const std::filesystem::path& output = {}) {
  return Child(command, std::move(environment), output).exitCode(limit);
}

// An X server started with `-displayfd` on the pipe's writing end: the display number it writes
// there once it takes connections goes to `number` (nothing when it ended first).
inline std::unique_ptr<Child> startTellingNumber(const std::vector<std::string>& command, char** envp,
                                                 const std::filesystem::path& output, const int (&pipe)[2], std::string& number) {
  auto server = std::make_unique<Child>(command, envp, output);
  ::close(pipe[1]);
  char c = 0;
  while (server->started() && ::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipe[0]);
  return server;
}

// Xvfb on a display number it picks itself and tells through a pipe; `number` receives it (empty
// when the server did not start). `extra`: more of its options ("-extension", "MIT-SHM").
inline std::unique_ptr<Child> startXvfb(const std::string& screen, char** envp, const std::filesystem::path& output,
                                        std::string& number, const std::vector<std::string>& extra = {}) {
  number.clear();
  int pipe[2];
  if (::pipe(pipe) != 0) return nullptr;
  std::vector<std::string> command{"Xvfb", "-displayfd", std::to_string(pipe[1]), "-screen", "0", screen, "-nolisten", "tcp"};
  command.insert(command.end(), extra.begin(), extra.end());
  return startTellingNumber(command, envp, output, pipe, number);
}

// Xorg with the dummy video driver, whose outputs (DUMMY0 … DUMMY15) xrandr turns on and off, sets
// to modes and places beside one another, as a box's several screens: its configuration and log
// in `folder`. A framebuffer of up to 3840x2160; DUMMY0 alone is on at the start.
inline std::unique_ptr<Child> startXorgDummy(const std::filesystem::path& folder, char** envp, std::string& number) {
  number.clear();
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "xorg.conf") << "Section \"Device\"\n  Identifier \"card\"\n  Driver \"dummy\"\n  VideoRam 256000\nEndSection\n"
                                         "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0 - 1000.0\n"
                                         "  VertRefresh 5.0 - 200.0\nEndSection\n"
                                         "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"card\"\n  Monitor \"monitor\"\n"
                                         "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Virtual 3840 2160\n"
                                         "  EndSubSection\nEndSection\n";
  int pipe[2];
  if (::pipe(pipe) != 0) return nullptr;
  // A test that dies (Xlib ends a process on an X error it was not told to expect) takes its server
  // with it, through the parent-death signal.
  const std::vector<std::string> command{"setpriv", "--pdeathsig", "TERM", "Xorg", "-displayfd", std::to_string(pipe[1]), "-config", (folder / "xorg.conf").string(),
                                         "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts",
                                         "-logfile", (folder / "xorg.log").string()};
  return startTellingNumber(command, envp, folder / "xorg", pipe, number);
}

}  // namespace tavek::test
