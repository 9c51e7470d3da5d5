// The real `tavek` program under Xvfb against the loopback world, driven by synthetic key presses
// (xdotool): it starts, the home rows show their posters, Enter on a card opens the detail,
// Escape returns, and closing the window ends the program cleanly. Screenshots of each step are
// kept under <build>/artefacts for whoever reads the CI run.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <stb_image_write.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_environment.hpp"
#include "child_process.hpp"
#include "support/world.hpp"
#include "tmdb_paths.hpp"
#include "x_windows.hpp"

extern char** environ;

namespace tavek {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// The display the test runs on, and the application's top-level window on it.
class Screen {
 public:
  Screen() : display_(XOpenDisplay(nullptr)) {}
  ~Screen() {
    if (display_) XCloseDisplay(display_);
  }
  bool open() const { return display_ != nullptr; }

  Window findWindow(const std::string& name) { return test::windowTitled(display_, name); }

  // What the display shows, as RGB rows.
  struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const {
      return &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
    }
  };
  Picture grab() {
    Window root = DefaultRootWindow(display_);
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, root, &attributes);
    Picture picture{attributes.width, attributes.height, {}};
    XImage* image = XGetImage(display_, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return picture;
    picture.rgb.resize(static_cast<std::size_t>(attributes.width) * static_cast<std::size_t>(attributes.height) * 3);
    // The usual 32-bit pixels are read straight from the rows: one at a time through XGetPixel
    // takes a second for a full-HD display on a busy machine, and grabs meant to be a moment
    // apart would be seconds apart.
    const bool bgrx = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                      image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    for (int y = 0; y < attributes.height; ++y) {
      const auto* row = reinterpret_cast<const unsigned char*>(image->data) + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
      for (int x = 0; x < attributes.width; ++x) {
        auto* out = const_cast<unsigned char*>(picture.at(x, y));
        if (bgrx) {
          const unsigned char* in = row + static_cast<std::ptrdiff_t>(x) * 4;
          out[0] = in[2], out[1] = in[1], out[2] = in[0];
          continue;
        }
        unsigned long pixel = XGetPixel(image, x, y);
        out[0] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
        out[1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
        out[2] = static_cast<unsigned char>(pixel & image->blue_mask);
      }
    }
    XDestroyImage(image);
    return picture;
  }

  void save(const std::filesystem::path& file) { save(grab(), file); }
  static void save(const Picture& picture, const std::filesystem::path& file) {
    ASSERT_FALSE(picture.rgb.empty());
    std::filesystem::create_directories(file.parent_path());
    EXPECT_TRUE(stbi_write_png(file.c_str(), picture.width, picture.height, 3, picture.rgb.data(), picture.width * 3));
  }

  // Covers part of the screen with a window of another program for a moment, then takes it away.
  void coverFor(std::chrono::milliseconds shown) {
    Window root = DefaultRootWindow(display_);
    Window cover = XCreateSimpleWindow(display_, root, 300, 200, 600, 400, 0, 0, WhitePixel(display_, DefaultScreen(display_)));
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;  // no window manager places it elsewhere
    XChangeWindowAttributes(display_, cover, CWOverrideRedirect, &attributes);
    XMapRaised(display_, cover);
    XFlush(display_);
    std::this_thread::sleep_for(shown);
    XDestroyWindow(display_, cover);
    XFlush(display_);
  }

  // What a window manager sends when the viewer closes the window.
  void close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  Display* display_;
};

int run(const std::vector<std::string>& command) { return test::runToEnd(command, environ, 30s); }

// What the display shows once it has stopped changing: the same picture for `quiet` on end.
// A frame drawn in software takes a second or two on a busy machine, so `quiet` is longer.
std::optional<Screen::Picture> settled(Screen& screen, std::chrono::milliseconds quiet, std::chrono::seconds limit) {
  std::optional<Screen::Picture> shown;
  auto since = std::chrono::steady_clock::now();
  if (!waitUntil(
          [&] {
            auto now = screen.grab();
            if (!shown || now.rgb != shown->rgb) {
              shown = std::move(now);
              since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since >= quiet;
          },
          limit)) {
    return std::nullopt;
  }
  return shown;
}

// The share of the display that is the loading screen's own dark background.
double darkShare(const Screen::Picture& picture) {
  std::size_t dark = 0;
  for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
    dark += picture.rgb[i] < 40 && picture.rgb[i + 1] < 40 && picture.rgb[i + 2] < 40;
  }
  return picture.rgb.empty() ? 0 : static_cast<double>(dark) / static_cast<double>(picture.rgb.size() / 3);
}

void press(const std::string& key) {
  ASSERT_EQ(run({"xdotool", "key", key}), 0) << key;
  std::this_thread::sleep_for(300ms);
}

TEST(ApplicationRun, HomeDetailBackAndClose) {
  Screen screen;
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  ASSERT_TRUE(screen.open()) << "the display " << std::getenv("DISPLAY") << " does not open";
  ASSERT_EQ(run({"xdotool", "--version"}), 0) << test::notInstalled("xdotool");

  test::World world;
  const auto home = std::filesystem::temp_directory_path() / ("tavek-run-" + std::to_string(::getpid()));
  std::filesystem::remove_all(home);
  world.writeConfig((home / "config" / "tavek").string());
  const std::filesystem::path artefacts = std::filesystem::path(TAVEK_ARTEFACT_DIR);

  test::ChildEnvironment environment(home);
  std::string program = TAVEK_BINARY;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environment.envp()), 0);
  auto reaped = std::make_shared<int>(-1);
  auto exited = [&] {
    if (*reaped != -1) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) *reaped = status;
    return *reaped != -1;
  };
  // A failed step must not leave the program running (the display would never go away).
  struct KillOnExit {
    pid_t pid;
    std::shared_ptr<int> reaped;
    ~KillOnExit() {
      if (*reaped != -1) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } killOnExit{pid, reaped};

  // Start: the window appears and the home rows fetch their posters.
  Window window = 0;
  ASSERT_TRUE(waitUntil([&] { return (window = screen.findWindow("Tavek")) != 0 || exited(); }, 60s));
  ASSERT_FALSE(exited()) << "the program ended at start";
  EXPECT_TRUE(waitUntil([&] { return world.requestCount("tmdbImages") >= 6; }, 60s))
      << "posters requested: " << world.requestCount("tmdbImages");
  std::this_thread::sleep_for(1s);
  screen.save(artefacts / "run-1-home.png");

  // Another window over the home and away again: the uncovered part is drawn again, although
  // nothing on the home changed meanwhile. The home is taken once it has settled (its posters
  // in, no spinner turning), and the uncovered part is looked at until it is drawn again: on a
  // busy machine a frame of the whole display takes a second or more.
  const auto before = settled(screen, 3s, 60s);
  ASSERT_TRUE(before) << "the home never stopped changing";
  screen.coverFor(500ms);
  Screen::Picture after;
  int differing = 0;
  waitUntil(
      [&] {
        after = screen.grab();
        if (after.rgb.size() != before->rgb.size()) return false;
        // A poster may be decoded again meanwhile (a few pixels of its edge differ); the rest is alike.
        differing = 0;
        for (int y = 200; y < 600; ++y) {
          for (int x = 300; x < 900; ++x) differing += std::memcmp(before->at(x, y), after.at(x, y), 3) != 0;
        }
        return differing < 600 * 400 / 100;
      },
      30s);
  ASSERT_EQ(before->rgb.size(), after.rgb.size());
  if (differing > 0) Screen::save(after, artefacts / "run-1-home-uncovered.png");
  EXPECT_LT(differing, 600 * 400 / 100) << "the part of the home under the other window was not drawn again";

  // Enter on the focused card opens the detail, which loads the title. Its replies are held
  // until the test has looked: while the detail waits, each step of its spinner reaches the
  // display (only the spinner's pixels are shown anew) and the rest of the screen stays the
  // loading screen, whole.
  world.clearLog();
  world.holdReplies("tmdb");
  run({"xdotool", "mousemove", "960", "540"});
  press("Down");  // from the tab bar onto the first card
  press("Return");
  // The loading screen's own dark background, where nothing else is drawn, over nearly all the
  // display (the home's rows of posters are far from that).
  Screen::Picture waiting;
  const bool loading = waitUntil(
      [&] {
        waiting = screen.grab();
        return darkShare(waiting) > 0.9;
      },
      30s);
  EXPECT_TRUE(loading) << "the loading screen is not shown whole";
  if (loading) {
    Screen::save(waiting, artefacts / "run-2-detail-waiting.png");
    // A few of the spinner's steps (six a second): grabs until the display has moved on, and for
    // a little while after.
    int changed = 0, left = waiting.width, right = -1, top = waiting.height, bottom = -1;
    const auto sampling = std::chrono::steady_clock::now();
    waitUntil(
        [&] {
          const auto stepped = screen.grab();
          if (stepped.rgb.size() != waiting.rgb.size()) return false;
          for (int y = 0; y < waiting.height; ++y) {
            for (int x = 0; x < waiting.width; ++x) {
              if (std::memcmp(waiting.at(x, y), stepped.at(x, y), 3) == 0) continue;
              ++changed;
              left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            }
          }
          return changed > 0 && std::chrono::steady_clock::now() - sampling >= 500ms;
        },
        10s);
    EXPECT_GT(changed, 0) << "the spinner's steps did not reach the display";
    EXPECT_LT(right - left, waiting.width / 8) << "more than the spinner changed";
    EXPECT_LT(bottom - top, waiting.height / 8) << "more than the spinner changed";
  }
  world.releaseReplies("tmdb");

  EXPECT_TRUE(waitUntil(
      [&] {
        for (const auto& request : world.requestsTo("tmdb"))
          if (test::isTmdbDetailPath(request.path, true)) return true;
        return false;
      },
      30s))
      << "no detail request after Enter";
  std::this_thread::sleep_for(1500ms);  // the replies let go come, and the detail is drawn
  screen.save(artefacts / "run-2-detail.png");

  press("Escape");
  std::this_thread::sleep_for(1s);
  screen.save(artefacts / "run-3-back.png");
  ASSERT_FALSE(exited()) << "the program ended while browsing";

  // Closing the window quits cleanly.
  screen.close(window);
  EXPECT_TRUE(waitUntil(exited, 30s)) << "the program did not quit after its window was closed";
  if (!exited()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  } else {
    EXPECT_TRUE(WIFEXITED(*reaped));
    EXPECT_EQ(WEXITSTATUS(*reaped), 0);
  }
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace tavek
