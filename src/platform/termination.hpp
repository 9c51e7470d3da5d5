#pragma once
// Ending the program promptly on SIGTERM or SIGINT, whatever it is doing. The first signal asks
// the program to quit (the callback, run on the guard's own thread); a program that has not
// finished `grace` later (a main thread busy in a long step, a shutdown waiting on something)
// ends at once with the usual status 128 + signal. Stored files stay whole either way: every
// store replaces its file atomically. A second signal ends the program at once.
//
//   platform::TerminationGuard guard([] { /* push a quit event */ }, std::chrono::milliseconds(800));
//   ... run; the guard's destructor (the program finished in time) restores the old handlers.
#include <chrono>
#include <functional>
#include <memory>

namespace tavek::platform {

class TerminationGuard {
 public:
  TerminationGuard(std::function<void()> requestQuit, std::chrono::milliseconds grace);
  ~TerminationGuard();
  TerminationGuard(const TerminationGuard&) = delete;
  TerminationGuard& operator=(const TerminationGuard&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavek::platform
