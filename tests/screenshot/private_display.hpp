#pragma once
// An X server of a test's own, to be killed or to be given a window manager: Xvfb (or Xorg) tells
// the number it picked through a pipe.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "child_environment.hpp"
#include "child_process.hpp"

extern char** environ;

namespace tavek::test {

class PrivateDisplay {
 public:
  explicit PrivateDisplay(const std::filesystem::path& output, const std::string& screen = "1280x720x24",
                          const std::vector<std::string>& extra = {}) {
    server_ = startXvfb(screen, environ, output, number_, extra);
  }
  // A display of several outputs (Xorg's dummy driver), its files in `folder`.
  struct Outputs {};
  PrivateDisplay(const std::filesystem::path& folder, Outputs) { server_ = startXorgDummy(folder, environ, number_); }
  bool started() const { return !number_.empty(); }
  std::string name() const { return ":" + number_; }
  std::string err() const { return server_ ? server_->err() : std::string(); }
  void kill() { server_->signal(SIGKILL); }

  // The program's environment, on this display.
  std::unique_ptr<ChildEnvironment> environmentFor(const std::filesystem::path& home) const {
    return environmentOn(name(), home);
  }
  static std::unique_ptr<ChildEnvironment> environmentOn(const std::string& name, const std::filesystem::path& home) {
    const std::string display = std::getenv("DISPLAY");
    ::setenv("DISPLAY", name.c_str(), 1);
    auto environment = std::make_unique<ChildEnvironment>(home);
    ::setenv("DISPLAY", display.c_str(), 1);
    return environment;
  }
  const std::string& number() const { return number_; }

  // This process's environment with DISPLAY naming this display, for the tools a test runs on it.
  std::vector<std::string> toolEnvironment() const {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
      if (std::string(*entry).rfind("DISPLAY=", 0) != 0) entries.emplace_back(*entry);
    }
    entries.push_back("DISPLAY=" + name());
    return entries;
  }

  // Runs xdotool with these arguments on this display; its exit status.
  int xdotool(const std::vector<std::string>& arguments) const { return run("xdotool", arguments); }
  // Runs a tool (xrandr, xdotool) with these arguments on this display; its exit status.
  int run(const std::string& tool, const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{tool};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runToEnd(command, toolEnvironment(), std::chrono::seconds(30));
  }

 private:
  std::unique_ptr<Child> server_;
  std::string number_;
};

}  // namespace tavek::test
