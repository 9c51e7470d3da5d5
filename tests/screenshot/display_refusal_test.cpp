// A request the display refuses, as a copy measured for a size the window had a moment before is:
// Xlib's own handler would end the process. Watched, it ends nothing, the loop learns of it, and
// the console names each kind of request once, by its name alone, or by its numbers where Xlib's
// list has no name for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console_output.hpp"
#include "ui/display_watch.hpp"

// Xlib's internals, to send an extension's request as a client library would: last, as they
// define min and max.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xproto.h>
#undef min
#undef max

namespace tavek {
namespace {

// The console lines written while `act` runs.
template <class F>
std::vector<std::string> linesOf(F&& act) {
  ::testing::internal::CaptureStdout();
  act();
  platform::flushConsole(std::chrono::seconds(5));
  std::istringstream text(::testing::internal::GetCapturedStdout());
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

TEST(DisplayRefusal, ARefusedRequestEndsNothingAndIsSaidOnceForEachKindByItsNameOrNumbers) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  ui::watchDisplay("Tavek", [] {});
  // No window has this id: each request on it is refused (BadWindow).
  const Window none = 0x1fffffff;
  const XExtCodes* shm = XInitExtension(display, "MIT-SHM");
  // MIT-SHM's detach (minor 2) of a segment this client never attached (BadShmSeg).
  // An MIT-SHM request `minor` on a segment this client never attached: its detach (2) is refused
  // as BadShmSeg; 98 and 99 have no name in Xlib's list and are refused as BadRequest.
  const auto shmRequest = [&](CARD8 minor) {
    LockDisplay(display);
    auto* request = static_cast<xResourceReq*>(_XGetRequest(display, static_cast<CARD8>(shm->major_opcode), sizeof(xResourceReq)));
    request->pad = minor;
    request->id = 0x1234567;
    UnlockDisplay(display);
  };
  const auto detachNothing = [&] { shmRequest(2); };
  const std::vector<std::string> lines = linesOf([&] {
    for (int twice = 0; twice < 2; ++twice) {
      XMapWindow(display, none);
      XSync(display, False);
      EXPECT_TRUE(ui::takeRefusedRequest());
      EXPECT_FALSE(ui::takeRefusedRequest());
      XUnmapWindow(display, none);
      if (shm) detachNothing();
      XSync(display, False);
      EXPECT_TRUE(ui::takeRefusedRequest());
      if (shm) {
        shmRequest(98);
        shmRequest(99);
        XSync(display, False);
        EXPECT_TRUE(ui::takeRefusedRequest());
      }
    }
  });
  std::vector<std::string> expected{"Tavek: the display refused a request (X_MapWindow); the next frame is drawn whole",
                                    "Tavek: the display refused a request (X_UnmapWindow); the next frame is drawn whole"};
  if (shm) {
    // Nameless, by their numbers: two kinds never read the same.
    const std::string major = std::to_string(shm->major_opcode);
    expected.insert(expected.end(),
                    {"Tavek: the display refused a request (X_ShmDetach); the next frame is drawn whole",
                     "Tavek: the display refused a request (request " + major + ".98); the next frame is drawn whole",
                     "Tavek: the display refused a request (request " + major + ".99); the next frame is drawn whole"});
  }
  EXPECT_EQ(lines, expected);
  ui::unwatchDisplay();
  XCloseDisplay(display);
}

}  // namespace
}  // namespace tavek
