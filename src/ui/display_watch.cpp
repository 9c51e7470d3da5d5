#include "ui/display_watch.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>

#include "platform/log.hpp"

namespace tavek::ui {
namespace {

struct DisplayWatch {
  std::mutex mutex;
  std::string title;
  std::function<void()> onLost;
  XIOErrorHandler previous = nullptr;
  bool installed = false;
};

DisplayWatch& displayWatch() {
  static DisplayWatch watch;
  return watch;
}

int onDisplayIOError(Display*) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
  std::function<void()> onLost;
  std::string title;
  {
    DisplayWatch& watch = displayWatch();
    std::lock_guard lock(watch.mutex);
    onLost = watch.onLost;
    title = watch.title;
  }
  platform::logLine(title + ": the connection to the display was lost; stopping");
  if (onLost) {
    try {
      onLost();
    } catch (const std::exception& error) {
      platform::logLine(title + ": stopping failed: " + error.what());
    }
  }
  std::fflush(stdout);
  ::_exit(1);
}

}  // namespace

void watchDisplay(const std::string& title, std::function<void()> onLost) {
  DisplayWatch& watch = displayWatch();
  std::lock_guard lock(watch.mutex);
  watch.title = title;
  watch.onLost = std::move(onLost);
  if (!watch.installed) watch.previous = XSetIOErrorHandler(onDisplayIOError);
  watch.installed = true;
}

void unwatchDisplay() {
  DisplayWatch& watch = displayWatch();
  std::lock_guard lock(watch.mutex);
  if (!watch.installed) return;
  XSetIOErrorHandler(watch.previous);
  watch.installed = false;
  watch.onLost = {};
}

}  // namespace tavek::ui
