// The tests' own look-up of a window by its title, on a display where another client keeps
// making and dropping windows, as the program does while it starts and a window manager does
// while it frames: a window the walk listed and that went before its name was asked is an X
// error, and Xlib's own handler for it ends the whole test process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "x_windows.hpp"

namespace tavek {
namespace {

TEST(XWindows, ALookUpWhileAnotherClientsWindowsComeAndGoEndsNoTest) {
  const char* name = std::getenv("DISPLAY");
  if (!name) GTEST_SKIP() << "no X display";
  // The other client is a process of its own: Xlib is not shared between threads here.
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test ended by an X error takes it along
    Display* display = XOpenDisplay(name);
    if (!display) ::_exit(1);
    for (;;) {
      Window windows[16];
      for (auto& window : windows) {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
        XStoreName(display, window, "other");
      }
      XFlush(display);
      for (const auto window : windows) XDestroyWindow(display, window);
      XSync(display, False);
    }
  }
  Display* display = XOpenDisplay(name);
  ASSERT_TRUE(display);
  Window found = 0;
  for (int look = 0; look < 3000 && !found; ++look) found = test::windowTitled(display, "no window has this title");
  EXPECT_EQ(found, 0u);
  // The other client still runs: the looks met its windows coming and going.
  EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0);
  XCloseDisplay(display);
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
}

}  // namespace
}  // namespace tavek
