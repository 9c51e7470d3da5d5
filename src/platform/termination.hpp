#pragma once
// Ending the program promptly on SIGTERM or SIGINT, whatever it is doing, without cutting the
// last write of a store short. The first signal asks the program to quit (the callback, run on
// the guard's own thread). A program that has not finished `grace` later (a main thread busy in
// a long step, a shutdown waiting on something) stops waiting for everything but its stores:
// `finishWrites` runs on a thread of the guard's (the stores write what is pending) and file
// writes already under way end, both within `writeBound`; then the program ends at once with
// the usual status 128 + signal. Stored files stay whole even when the bound passes: every store
// replaces its file atomically. A second signal ends the program at once.
//
//   platform::TerminationGuard guard([] { /* push a quit event */ }, std::chrono::milliseconds(800),
//                                    [] { /* flush the stores */ });
//   ... run; the guard's destructor (the program finished in time) restores the old handlers.
#include <chrono>
#include <functional>
#include <memory>

namespace tavek::platform {

class TerminationGuard {
 public:
  // A flash card can take seconds to sync a file; a service manager waits far longer than this.
  static constexpr std::chrono::milliseconds kDefaultWriteBound{5000};

  TerminationGuard(std::function<void()> requestQuit, std::chrono::milliseconds grace,
                   std::function<void()> finishWrites = {}, std::chrono::milliseconds writeBound = kDefaultWriteBound);
  ~TerminationGuard();
  TerminationGuard(const TerminationGuard&) = delete;
  TerminationGuard& operator=(const TerminationGuard&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Ends the process with `status`, without unwinding, in order where it can: `orderlyEnd` (cancel
// and join the work, flush the stores) runs on the calling thread. When it has not returned within
// `grace` (a task that does not stop), the program stops waiting for it as it does for a late end
// after a signal: `finishWrites` runs on a thread of its own and file writes already under way end,
// both within `writeBound`; then the process ends at once. For an end that cannot go back to the
// loop (the display went away under it). An exception from `orderlyEnd` is logged.
[[noreturn]] void endProcessWithin(int status, const std::function<void()>& orderlyEnd, std::chrono::milliseconds grace,
                                   std::function<void()> finishWrites = {},
                                   std::chrono::milliseconds writeBound = TerminationGuard::kDefaultWriteBound);

}  // namespace tavek::platform
