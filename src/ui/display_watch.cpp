#include "ui/display_watch.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/console_output.hpp"
#include "platform/log.hpp"
#include "platform/termination.hpp"

// Last: it defines min and max as macros. Only for the list of the extensions this client set up,
// which names a refused request of one without a request to the display.
#include <X11/Xlibint.h>
#undef min
#undef max
// GLX's error numbers (GLXBadDrawable), which its errors carry after the extension's first.
#include <GL/glxproto.h>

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
  // Kinds refused for the first time, said when the loop takes them: a request on the window made
  // just after another program destroyed it (as the window library answers the events before the
  // window's DestroyNotify) is then not said, since the loop reads that the window is gone first.
  struct Refusal {
    int request = 0;
    int minor = -1;    // -1: a core request, which has none
    std::string name;  // from Xlib's list; empty when it has none
  };
  std::vector<Refusal> unsaid;
};

DisplayWatch& displayWatch() {
  static DisplayWatch watch;
  return watch;
}

std::atomic<bool> lost{false};
std::atomic<bool> refused{false};
std::atomic<unsigned long> ownWindow{0};  // 0 until the window exists
std::atomic<bool> gone{false};

// Whether the refusal says that Tavek's window no longer exists: its resource is the window,
// refused as no window or drawable at all. Looked up without a request to the display, as for the
// request's name below.
bool saysWindowGone(Display* display, const XErrorEvent& error) {
  const unsigned long window = ownWindow.load();
  if (window == 0 || error.resourceid != window) return false;
  if (error.error_code == BadWindow || error.error_code == BadDrawable) return true;
  const _XExtension* extension = display ? display->ext_procs : nullptr;
  while (extension && !(extension->name && std::strcmp(extension->name, "GLX") == 0)) extension = extension->next;
  if (!extension || extension->codes.first_error <= 0 || error.error_code < extension->codes.first_error) return false;
  const int glx = error.error_code - extension->codes.first_error;
  return glx == GLXBadDrawable || glx == GLXBadWindow;
}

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
  if (saysWindowGone(display, *error)) {
    gone = true;
    return 0;
  }
  refused = true;
  const std::pair<int, int> kind{error->request_code, error->request_code < 128 ? 0 : error->minor_code};
  {
    DisplayWatch& watch = displayWatch();
    std::lock_guard lock(watch.mutex);
    if (!watch.refusalsSaid.insert(kind).second) return 0;
  }
  DisplayWatch::Refusal refusal{error->request_code, error->request_code < 128 ? -1 : error->minor_code,
                                requestName(display, *error)};
  DisplayWatch& watch = displayWatch();
  std::lock_guard lock(watch.mutex);
  watch.unsaid.push_back(std::move(refusal));
  return 0;
}

// The refusals not said yet, each in one line; none once the window is gone (that end has its own).
void sayRefusals() {
  std::vector<DisplayWatch::Refusal> unsaid;
  platform::console::Words title = "Tavek";
  {
    DisplayWatch& watch = displayWatch();
    std::lock_guard lock(watch.mutex);
    unsaid.swap(watch.unsaid);
    title = watch.title;
  }
  if (gone.load()) return;
  for (const auto& refusal : unsaid) {
    if (!refusal.name.empty()) {
      platform::logLine(title, ": the display refused a request (", platform::console::SystemMessage(refusal.name),
                        "); the next frame is drawn whole");
    } else if (refusal.minor < 0) {
      // By its numbers, so that two kinds without a name never read the same.
      platform::logLine(title, ": the display refused a request (request ", refusal.request,
                        "); the next frame is drawn whole");
    } else {
      platform::logLine(title, ": the display refused a request (request ", refusal.request, ".", refusal.minor,
                        "); the next frame is drawn whole");
    }
  }
}

// The program's end when the display or the window went: one line, `onLost` on this thread within
// kDisplayLostGrace, then status 1.
[[noreturn]] void endInOrder(platform::console::Words what) {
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
  platform::logLine(title, what);
  if (!onLost) onLost = [] {};
  platform::endProcessWithin(1, onLost, kDisplayLostGrace, std::move(finishWrites));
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
  endInOrder(": the connection to the display was lost; stopping");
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

bool takeRefusedRequest() {
  sayRefusals();
  return refused.exchange(false);
}

void watchWindow(SDL_Window* window) {
  ownWindow = 0;
  gone = false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ownWindow = info.info.x11.window;
  // The window library reads DestroyNotify and makes no event of it; the raw event does.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool windowEventMatters(const SDL_SysWMmsg& message) {
  if (message.subsystem != SDL_SYSWM_X11) return false;
  const XEvent& event = message.msg.x11.event;
  return event.type == DestroyNotify && ownWindow.load() != 0 && event.xdestroywindow.window == ownWindow.load();
}

void noteWindowEvent(const SDL_SysWMmsg& message) {
  if (windowEventMatters(message)) gone = true;
}

bool windowGone() { return gone.load(); }

void endForGoneWindow() { endInOrder(": another program closed its window; stopping"); }

}  // namespace tavek::ui
