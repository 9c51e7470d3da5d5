#include "app/program.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/config.hpp"
#include "platform/defaults.hpp"
#include "platform/log.hpp"

namespace tavek::app {

bool openClosedStandardStreams() {
  bool allOpen = true;
  // In order: open() takes the lowest free number, so the one just found closed is the one filled.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = -1;
    do {
      opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY);
    } while (opened < 0 && errno == EINTR);
    if (opened >= 0 && opened != fd) {
      // Only when a lower number was closed behind our back: put it where it belongs all the same.
      ::dup2(opened, fd);
      ::close(opened);
      opened = fd;
    }
    allOpen = allOpen && opened == fd;
  }
  return allOpen;
}

std::optional<int> refuseArguments(int argc) {
  if (argc <= 1) return std::nullopt;
  platform::logLine("Tavek takes no command-line arguments; see the README");
  return 2;
}

platform::console::Text startedLine(const platform::Config& config, const std::string& path) {
  using platform::console::File;
  using platform::console::Text;
  switch (config.origin) {
    case platform::ConfigOrigin::file:
      return Text("Tavek started; configuration from ", File(path));
    case platform::ConfigOrigin::noFile:
      return Text("Tavek started; no configuration file at ", File(path), ", so the built-in defaults are used");
    case platform::ConfigOrigin::refused:
      break;
  }
  return Text("Tavek started; the configuration in ", File(path),
              " could not be used (see above), so the built-in defaults are used");
}

std::string instanceLockPath() { return platform::configDirectory() + "/tavek.lock"; }

std::optional<int> refuseSecondInstance(const platform::InstanceLock& instance) {
  if (instance.heldElsewhere()) {
    platform::logLine("Tavek is already running");
    return 1;
  }
  if (!instance.held()) {
    platform::logLine("Tavek: cannot lock ", platform::console::File(instanceLockPath()), " (",
                      platform::console::SystemMessage(instance.error()), "); another instance would not be noticed");
  }
  return std::nullopt;
}

platform::TerminationGuard quitOnSignals() {
  return platform::TerminationGuard(
      [] {
        SDL_Event event;
        SDL_zero(event);
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
      },
      // As at every end: a read still under way has nothing to save, so it is stopped and its
      // thread joined before the last write (none is left behind when the process ends late).
      std::chrono::milliseconds(800), [] {
        auto& settings = platform::DefaultsStore::shared();
        settings.stopReading();
        settings.flush();
      });
}

int windowFailed(const ui::WindowError& error) {
  // The display as the environment names it (":0"): the machine's words.
  const auto where = platform::console::Part::when(
      !error.display().empty(), platform::console::Text(" on display ", platform::console::SystemMessage(error.display())));
  platform::logLine("Tavek cannot open its window", where, ": ", platform::console::Error(error));
  return 1;
}

int stoppedBy(const std::exception& error) {
  platform::logLine("Tavek stopped: ", platform::console::Error(error));
  return 1;
}

}  // namespace tavek::app
