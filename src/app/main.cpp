// The application: loads the configuration, opens the window with the tab shell and runs until
// the window closes or SIGINT/SIGTERM arrive.
#include <SDL.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>

#include "accounts/keychain.hpp"
#include "app/content_view.hpp"
#include "app/program.hpp"
#include "images/cached_image_loader.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/defaults.hpp"
#include "platform/instance_lock.hpp"
#include "platform/log.hpp"
#include "platform/scheduling.hpp"
#include "platform/termination.hpp"
#include "ui/window_app.hpp"

namespace {

// Without a session bus, the window library's input-method set-up and the keychain's would each
// start one (and a keyring daemon) through D-Bus autolaunch, blocking the start for a second and
// leaving the daemons behind. With no bus to find there is no Secret Service to answer either,
// so they are told at once that there is none. Done while the process has one thread.
void refuseBusAutolaunch() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat info {};
    if (::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", tavek::accounts::noSessionBusAddress, 1);
}

// The end of every run: work still running in the background (a log-in attempt, a certificate
// check) is cancelled and joined before the singletons it may use are destroyed, then the
// settings' writer thread ends, after the last write that work asked for. A read of the settings
// file still under way is stopped, not waited for, and its thread joined here, while the main
// queue it would wake still exists.
void joinWorkAndFlushStores() {
  tavek::platform::joinBackgroundWork();
  tavek::accounts::defaultSecretStore()->joinIfChosen();
  tavek::platform::DefaultsStore::shared().stopReading();
  tavek::platform::DefaultsStore::shared().flush();
}

}  // namespace

int main(int argc, char**) {
  using namespace tavek;
  // A reader of standard output that leaves (`tavek | head`, a closed socket) ends nothing: its
  // writes fail with EPIPE, which the console takes as an output that is gone, as under a service
  // manager that ignores SIGPIPE for the services it starts. A player Tavek starts gets the
  // signal's default back.
  std::signal(SIGPIPE, SIG_IGN);
  // Before anything opens a file, which would otherwise take a closed standard stream's number.
  // Without /dev/null there is nothing safe to fill one with: no run then, rather than console
  // lines written over a file of the user's.
  if (!app::openClosedStandardStreams()) return 1;
  if (const auto refused = app::refuseArguments(argc)) return *refused;
  // Before any thread starts: they all inherit it.
  platform::preferShortTurns();
  refuseBusAutolaunch();
  // One instance per configuration folder: a second one would write back its own copy of the
  // settings over the first one's. Checked before any store is opened.
  const platform::InstanceLock instance(app::instanceLockPath());
  if (const auto refused = app::refuseSecondInstance(instance)) return *refused;
  // Made first, the signal guard is destroyed last, so that it also covers the joins below.
  const platform::TerminationGuard terminationGuard = app::quitOnSignals();
  platform::Config::shared();
  struct JoinBackgroundWork {
    ~JoinBackgroundWork() { joinWorkAndFlushStores(); }
  } joinAtExit;
  // Asking the Secret Service takes a while; it goes on while the window opens.
  accounts::defaultSecretStore();
  platform::logLine(app::startedLine(platform::Config::sharedSnapshot(), platform::configDirectory() + "/config.json"));
  try {
    app::TavekApp application;
    ui::WindowOptions options;
    options.images = images::installCachedImageSource(platform::Config::shared());
    // The window loop never comes back from a lost display: the end of the run happens there.
    // Nothing unwinds there either, so the screens' own tasks are ended here, not by their screens.
    // Should one of them not stop in time, only the settings' last write is still waited for.
    options.onDisplayLost = [] {
      platform::joinEveryTask();
      joinWorkAndFlushStores();
    };
    options.finishWritesOnDisplayLost = [] {
      auto& settings = platform::DefaultsStore::shared();
      settings.stopReading();
      settings.flush();
    };
    const int code = application.run(std::move(options));
    platform::logLine("Tavek stopping");
    return code;
  } catch (const ui::WindowError& error) {
    return app::windowFailed(error);
  } catch (const std::exception& error) {
    return app::stoppedBy(error);
  }
}
