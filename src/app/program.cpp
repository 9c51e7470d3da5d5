#include "app/program.hpp"

#include <SDL.h>

#include <chrono>

#include "platform/config.hpp"
#include "platform/defaults.hpp"
#include "platform/log.hpp"

namespace tavek::app {

std::optional<int> refuseArguments(int argc) {
  if (argc <= 1) return std::nullopt;
  platform::logLine("Tavek takes no command-line arguments; see the README");
  return 2;
}

std::string startedLine(const platform::Config& config, const std::string& path) {
  switch (config.origin) {
    case platform::ConfigOrigin::file:
      return "Tavek started; configuration from " + path;
    case platform::ConfigOrigin::noFile:
      return "Tavek started; no configuration file at " + path + ", so the built-in defaults are used";
    case platform::ConfigOrigin::refused:
      break;
  }
  return "Tavek started; the configuration in " + path + " could not be used (see above), so the built-in defaults are used";
}

std::string instanceLockPath() { return platform::configDirectory() + "/tavek.lock"; }

std::optional<int> refuseSecondInstance(const platform::InstanceLock& instance) {
  if (instance.heldElsewhere()) {
    platform::logLine("Tavek is already running");
    return 1;
  }
  if (!instance.held()) {
    platform::logLine("Tavek: cannot lock " + instanceLockPath() + " (" + instance.error() +
                      "); another instance would not be noticed");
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
  const std::string where = error.display().empty() ? "" : " on display " + error.display();
  platform::logLine("Tavek cannot open its window" + where + ": " + error.what());
  return 1;
}

int stoppedBy(const std::exception& error) {
  platform::logLine(std::string("Tavek stopped: ") + error.what());
  return 1;
}

}  // namespace tavek::app
