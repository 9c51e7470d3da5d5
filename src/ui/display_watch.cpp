#include "ui/display_watch.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/console_output.hpp"
#include "platform/log.hpp"
#include "platform/termination.hpp"

// Last: it defines min and max as macros. Only for the list of the extensions this client set up,
// which names a refused request of one without a request to the display.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace tavek::ui {
namespace {

struct DisplayWatch {
  std::mutex mutex;
  platform::console::Words title = "Tavek";
  std::function<void()> onLost;
  std::function<void()> finishWrites;
  XIOErrorHandler previous = nullptr;
  XErrorHandler previousRefusal = nullptr;
  bool installed = false;
  std::set<std::pair<int, int>> refusalsSaid;  // request and minor code, each said once
};

DisplayWatch& displayWatch() {
  static DisplayWatch watch;
  return watch;
}

std::atomic<bool> lost{false};
std::atomic<bool> refused{false};

// The request's name as Xlib's own error database gives it ("X_ShmPutImage"), found without a
// request to the display, which a handler of its errors must not make: an extension's requests
// are named by the extension this client set up under that code. Empty when it has none.
std::string requestName(Display* display, const XErrorEvent& error) {
  char key[64];
  if (error.request_code < 128) {
    std::snprintf(key, sizeof key, "%d", error.request_code);
  } else {
    const _XExtension* extension = display ? display->ext_procs : nullptr;
    while (extension && extension->codes.major_opcode != error.request_code) extension = extension->next;
    if (!extension || !extension->name) return {};
    std::snprintf(key, sizeof key, "%.40s.%d", extension->name, error.minor_code);
  }
  char name[128] = "";
  XGetErrorDatabaseText(display, "XRequest", key, "", name, sizeof name);
  return name;
}

// The display refused a request. Xlib's own handler would end the process; here the loop learns of
// it and draws its next frame whole, where a stale copy may have left the window's picture wrong.
int onDisplayRefusal(Display* display, XErrorEvent* error) {
  refused = true;
  const std::pair<int, int> kind{error->request_code, error->request_code < 128 ? 0 : error->minor_code};
  platform::console::Words title = "Tavek";
  {
    DisplayWatch& watch = displayWatch();
    std::lock_guard lock(watch.mutex);
    if (!watch.refusalsSaid.insert(kind).second) return 0;
    title = watch.title;
  }
  const std::string name = requestName(display, *error);
  if (name.empty()) {
    platform::logLine(title, ": the display refused a request; the next frame is drawn whole");
  } else {
    platform::logLine(title, ": the display refused a request (", platform::console::SystemMessage(name),
                      "); the next frame is drawn whole");
  }
  return 0;
}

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
  const XErrorHandler refusalBefore = XSetErrorHandler(onDisplayRefusal);
  if (!watch.installed) {
    watch.previous = before;
    watch.previousRefusal = refusalBefore;
  }
  watch.installed = true;
}

void unwatchDisplay() {
  DisplayWatch& watch = displayWatch();
  std::lock_guard lock(watch.mutex);
  if (!watch.installed) return;
  XSetIOErrorHandler(watch.previous);
  XSetErrorHandler(watch.previousRefusal);
  watch.installed = false;
  watch.onLost = {};
  watch.finishWrites = {};
}

bool displayLost() { return lost.load(); }

bool takeRefusedRequest() { return refused.exchange(false); }

}  // namespace tavek::ui
