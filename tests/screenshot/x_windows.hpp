#pragma once
// Finding the program's window on an X display by its title. Include it after every other header:
// Xlib's macros (None, Status, Bool…) would break those that follow.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace tavek::test {

// What `ask` returns, with the X errors its requests cause ignored: windows come and go while a
// test looks at them, and one that went before it was asked about is simply not the one looked
// for, where Xlib's own handler would end the test.
template <class F>
auto ignoringXErrors(Display* display, F&& ask) {
  XSync(display, False);
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const auto answer = ask();
  XSync(display, False);  // the requests' errors come in before their handler goes
  XSetErrorHandler(previous);
  return answer;
}

// `window` itself when it has this title, else the first window below it that has; 0 when none.
inline Window windowNamed(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    const bool same = title == name;
    XFree(name);
    if (same) return window;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = windowNamed(display, children[i], title);
  if (children) XFree(children);
  return found;
}

// The window with this title anywhere on the display; 0 when none. Other clients' windows come
// and go while the tree is walked (the program makes and drops some as it starts, a window
// manager frames them), so the walk's X errors are ignored.
inline Window windowTitled(Display* display, const std::string& title) {
  return ignoringXErrors(display, [&] { return windowNamed(display, DefaultRootWindow(display), title); });
}

}  // namespace tavek::test
