#pragma once
// What the program decides around its window: which starts it refuses, how a signal ends it, and
// the line and exit status of each way a run can fail. main.cpp puts them in order.
#include <exception>
#include <optional>
#include <string>

#include "platform/config.hpp"
#include "platform/console.hpp"
#include "platform/instance_lock.hpp"
#include "platform/termination.hpp"
#include "ui/window_app.hpp"

namespace tavek::app {

// A launcher or supervisor may start the program with standard input, output or error closed: the
// next file opened would then take that number, and whatever is written to the stream (every
// console line, a library's message) would go into it (the instance lock, the settings). Each
// closed one is opened on /dev/null here, first thing in main, before anything opens a file.
// Returns whether all three are open now.
bool openClosedStandardStreams();

// Everything is set in config.json and the environment: an argument ("--help" included) is a
// mistake, told before any window, lock or thread. Returns the exit status when it refuses.
std::optional<int> refuseArguments(int argc);

// The lock file that keeps one instance per configuration folder.
std::string instanceLockPath();

// The start's console line: where the configuration came from, or why the built-in defaults are
// used (no file at `path`, or one that could not be used, which its own lines said before).
platform::console::Text startedLine(const platform::Config& config, const std::string& path);

// A second instance would write back its own copy of the settings over the first one's: it is
// refused (the exit status is returned). A lock that cannot be taken at all is said, and the run
// goes on.
std::optional<int> refuseSecondInstance(const platform::InstanceLock& instance);

// SIGTERM or SIGINT: the window loop is asked to quit, and whatever still runs a moment later
// (a long step on the main thread, a shutdown waiting on a worker) does not keep the program,
// except the settings' last write, which may take a few seconds more.
platform::TerminationGuard quitOnSignals();

// The console line and exit status of a run that could not open its window, and of one that an
// error ended.
int windowFailed(const ui::WindowError& error);
int stoppedBy(const std::exception& error);

}  // namespace tavek::app
