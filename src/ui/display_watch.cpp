#include "ui/display_watch.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/console_output.hpp"
#include "platform/log.hpp"
#include "platform/termination.hpp"

namespace tavek::ui {
namespace {

struct DisplayWatch {
  std::mutex mutex;
  platform::console::Words title = "Tavek";
  std::function<void()> onLost;
  std::function<void()> finishWrites;
  XIOErrorHandler previous = nullptr;
  bool installed = false;
};

DisplayWatch& displayWatch() {
  static DisplayWatch watch;
  return watch;
}

std::atomic<bool> lost{false};

int onDisplayIOError(Display*) {
  if (lost.exchange(true)) {
    // The first thread's end is bounded (see below); this one only waits for it. Should that end
    // itself be stuck, this thread ends the program instead of waiting for good.
    std::this_thread::sleep_for(kDisplayLostGrace + platform::TerminationGuard::kDefaultWriteBound +
                                std::chrono::seconds(1));
    platform::flushConsole(platform::kConsoleDrainAtOnce);
    ::_exit(1);
  }
  std::function<void()> onLost;
  std::function<void()> finishWrites;
  platform::console::Words title = "Tavek";
  {
    DisplayWatch& watch = displayWatch();
    std::lock_guard lock(watch.mutex);
    onLost = watch.onLost;
    finishWrites = watch.finishWrites;
    title = watch.title;
  }
  platform::logLine(title, ": the connection to the display was lost; stopping");
  if (!onLost) onLost = [] {};
  platform::endProcessWithin(1, onLost, kDisplayLostGrace, std::move(finishWrites));
}

}  // namespace

void watchDisplay(platform::console::Words title, std::function<void()> onLost, std::function<void()> finishWrites) {
  DisplayWatch& watch = displayWatch();
  std::lock_guard lock(watch.mutex);
  watch.title = title;
  watch.onLost = std::move(onLost);
  watch.finishWrites = std::move(finishWrites);
  // Again on every call: a library that set a handler of its own in between (the window
  // library's set-up) is overruled, and the one from before the first call is what goes back.
  const XIOErrorHandler before = XSetIOErrorHandler(onDisplayIOError);
  if (!watch.installed) watch.previous = before;
  watch.installed = true;
}

void unwatchDisplay() {
  DisplayWatch& watch = displayWatch();
  std::lock_guard lock(watch.mutex);
  if (!watch.installed) return;
  XSetIOErrorHandler(watch.previous);
  watch.installed = false;
  watch.onLost = {};
  watch.finishWrites = {};
}

bool displayLost() { return lost.load(); }

}  // namespace tavek::ui
