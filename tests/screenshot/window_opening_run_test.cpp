// Where the real `tavek` program opens its window: on a display that is not there it says so and
// ends at once, instead of running where nobody sees it; with TAVEK_WINDOWED=1 it opens a window
// of a sensible size that a window manager can move, not one over the whole display. Each run
// gets an X server of its own (Xvfb), with or without a window manager (evilwm).
// Screenshots: windowed-<display>[-wm].png under <build>/artefacts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_environment.hpp"
#include "child_process.hpp"
#include "support/world.hpp"

// Last: Xlib's macros (None, Status, Bool…) would break the headers above.
#include <X11/Xatom.h>

#include "x_windows.hpp"

extern char** environ;

namespace tavek {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::readFile;
using test::waitUntil;

// The test's own environment entries with `changes` ("NAME=value" replaces NAME; "NAME=" alone
// removes it).
std::vector<std::string> environmentWith(test::ChildEnvironment& base, const std::vector<std::string>& changes) {
  std::vector<std::string> entries;
  for (char** entry = base.envp(); *entry; ++entry) entries.emplace_back(*entry);
  for (const auto& change : changes) {
    const std::string name = change.substr(0, change.find('=') + 1);
    std::erase_if(entries, [&](const std::string& entry) { return entry.rfind(name, 0) == 0; });
    if (change.size() > name.size()) entries.push_back(change);
  }
  return entries;
}

class WindowOpening : public ::testing::Test {
 protected:
  void SetUp() override {
    home = std::filesystem::temp_directory_path() / ("tavek-window-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    world.writeConfig((home / "config" / "tavek").string());
  }
  void TearDown() override { std::filesystem::remove_all(home); }

  // The program on `display`, in a private home, windowed (as test::ChildEnvironment sets it).
  std::unique_ptr<Child> startProgram(const std::string& display, const std::vector<std::string>& changes,
                                      const std::string& name) {
    test::ChildEnvironment base(home);
    auto all = changes;
    all.push_back("DISPLAY=" + display);
    return std::make_unique<Child>(std::vector<std::string>{TAVEK_BINARY}, environmentWith(base, all), home / name);
  }

  test::World world;
  std::filesystem::path home;
};

// A display number that no X server holds (its lock file and socket are absent), far above the
// ones that Xvfb -displayfd picks (the lowest free), so that no other test's server takes it
// meanwhile.
std::string absentDisplay() {
  for (int n = 4000; n < 4100; ++n) {
    const std::string number = std::to_string(n);
    if (!std::filesystem::exists("/tmp/.X" + number + "-lock") && !std::filesystem::exists("/tmp/.X11-unix/X" + number)) {
      return ":" + number;
    }
  }
  return ":4099";
}

// DISPLAY names an X server that is not there (a box whose display is not up yet): one line
// that says which display, and status 1, at once. SDL's off-screen driver, which would run the
// program where nobody sees it, is used only when the user asks for it.
TEST_F(WindowOpening, WithTheDisplayAbsentTheProgramSaysSoAndEnds) {
  const std::string display = absentDisplay();
  const auto start = std::chrono::steady_clock::now();
  auto program = startProgram(display, {}, "absent");
  ASSERT_TRUE(program->started());
  // Starting the program and finding no server takes a fraction of a second; a busy machine is
  // given many.
  EXPECT_TRUE(waitUntil([&] { return program->exited(); }, 30s)) << "still running after 30 s\n" << program->out();
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(program->exitCode(), 1);
  std::printf("ended %.2f s after its start\n", seconds);
  const std::string out = program->out();
  EXPECT_NE(out.find("Tavek cannot open its window on display " + display + ": no X server accepted the connection"),
            std::string::npos)
      << out;

  // Asked for by the user, the off-screen driver runs the program: it loads the home.
  auto offscreen = startProgram(display, {"SDL_VIDEODRIVER=offscreen"}, "offscreen");
  ASSERT_TRUE(offscreen->started());
  EXPECT_TRUE(waitUntil([&] { return world.requestCount("tmdbImages") >= 1 || offscreen->exited(); }, 60s));
  EXPECT_FALSE(offscreen->exited()) << offscreen->out() << offscreen->err();
  offscreen->signal(SIGTERM);
  waitUntil([&] { return offscreen->exited(); }, 30s);
}

// An X server of its own (Xvfb picks a free number and tells it through a pipe), with a window
// manager when one is asked for.
class XServer {
 public:
  XServer(const std::string& screen, const std::filesystem::path& logs) {
    std::string number;
    server_ = test::startXvfb(screen, environ, logs / "xvfb", number);
    if (number.empty()) return;
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
  }
  ~XServer() {
    if (display_) XCloseDisplay(display_);
    manager_.reset();
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  Display* display() const { return display_; }
  const std::string& name() const { return name_; }
  int width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
  int height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

  // evilwm, once it manages the screen. Its default font is not among an X server's built-in
  // ones, and without a font it ends at once ("couldn't find a font"); "fixed" is built in.
  bool startWindowManager(const std::filesystem::path& logs) {
    manager_ = std::make_unique<Child>(std::vector<std::string>{"evilwm", "-fn", "fixed"}, withDisplay(), logs / "evilwm");
    return manager_->started() && waitUntil([&] { return windowManagerRunning(); }, 10s);
  }
  // The window manager started here is still running and manages the screen: the root window
  // names its check window, which is there and names itself (a manager that ended leaves the
  // root's entry behind, naming a window that went with it).
  bool windowManagerRunning() {
    if (!manager_ || manager_->exited()) return false;
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    return test::ignoringXErrors(display_, [&] {
      const Window supporting = property(DefaultRootWindow(display_), check);
      return supporting != 0 && property(supporting, check) == supporting;
    });
  }

  // Runs a command against this display (xdotool), returning its exit status.
  int run(const std::vector<std::string>& command, const std::filesystem::path& logs) {
    return test::runToEnd(command, withDisplay(), 10s, logs / "command");
  }

  // The top-level window with this title (the frame a window manager put it in, if any).
  Window topLevel(const std::string& title) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
      if (holds(children[i], title)) found = children[i];
    if (children) XFree(children);
    return found;
  }
  // The window with this title itself.
  Window named(Window window, const std::string& title) { return test::windowNamed(display_, window, title); }

  struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
  };
  // A window that went (the program ended) has no box, where Xlib's own handler would end every
  // test in this process, not just the one whose program failed.
  Box box(Window window) {
    return test::ignoringXErrors(display_, [&]() -> Box {
      XWindowAttributes attributes{};
      if (!window || !XGetWindowAttributes(display_, window, &attributes)) return {};
      Window child = 0;
      int x = 0, y = 0;
      if (!XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child)) return {};
      return {x, y, attributes.width, attributes.height, attributes.map_state == IsViewable};
    });
  }

  // Whether the window's _NET_WM_STATE holds this state.
  bool hasState(Window window, const char* state) {
    const Atom wanted = XInternAtom(display_, state, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display_, "_NET_WM_STATE", False);
    return test::ignoringXErrors(display_, [&] {  // as box: the window may have gone
      bool found = false;
      if (XGetWindowProperty(display_, window, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
              Success &&
          data) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
        XFree(data);
      }
      return found;
    });
  }

  // What the display shows, as RGB rows, saved as a PNG.
  void save(const std::filesystem::path& file) {
    const int w = width(), h = height();
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        unsigned char* out = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3];
        out[0] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
        out[1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
        out[2] = static_cast<unsigned char>(pixel & image->blue_mask);
      }
    XDestroyImage(image);
    std::filesystem::create_directories(file.parent_path());
    EXPECT_TRUE(stbi_write_png(file.c_str(), w, h, 3, rgb.data(), w * 3));
  }

 private:
  std::vector<std::string> withDisplay() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
      if (std::string(*entry).rfind("DISPLAY=", 0) != 0) environment.emplace_back(*entry);
    environment.push_back("DISPLAY=" + name_);
    return environment;
  }
  bool holds(Window window, const std::string& title) { return named(window, title) != 0; }
  Window property(Window window, Atom name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window value = 0;
    if (XGetWindowProperty(display_, window, name, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      if (count == 1) value = *reinterpret_cast<const Window*>(data);
      XFree(data);
    }
    return value;
  }

  std::unique_ptr<Child> server_;
  std::unique_ptr<Child> manager_;
  std::string name_;
  Display* display_ = nullptr;
};

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && ::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) return true;
  return false;
}

// TAVEK_WINDOWED=1: a window of 1280 x 720 (the largest 16:9 size the display holds where that
// is smaller), not one over the whole display; a window manager manages it (puts it in a frame,
// not full screen) and moves it when the viewer asks (evilwm: Ctrl+Alt+L moves the focused
// window right).
TEST_F(WindowOpening, TavekWindowedOpensAWindowOfASensibleSize) {
  struct Case {
    const char* screen;
    bool windowManager;
    int width, height;
  };
  const Case cases[] = {
      {"1920x1080x24", false, 1280, 720},
      {"1920x1080x24", true, 1280, 720},
      {"1024x600x24", false, 1024, 576},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + (c.windowManager ? " with a window manager" : " without a window manager"));
    XServer server(c.screen, home);
    ASSERT_TRUE(server.display()) << "no Xvfb";
    if (c.windowManager) {
      ASSERT_TRUE(onPath("evilwm")) << test::notInstalled("evilwm");
      ASSERT_TRUE(server.startWindowManager(home)) << "no window manager runs\n" << readFile(home / "evilwm.err");
    }
    world.clearLog();
    std::filesystem::remove_all(home / "cache");  // so that each run fetches its posters
    auto program = startProgram(server.name(), {}, "windowed");
    ASSERT_TRUE(program->started());
    // Up, with the home loading its posters.
    ASSERT_TRUE(waitUntil([&] { return world.requestCount("tmdbImages") >= 1 || program->exited(); }, 60s));
    ASSERT_FALSE(program->exited()) << program->out() << program->err();
    Window frame = 0, window = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
          // The program's start and the window manager's framing make and drop windows meanwhile.
          return test::ignoringXErrors(server.display(), [&] {
            frame = server.topLevel("Tavek");
            window = frame ? server.named(frame, "Tavek") : 0;
            return window && server.box(frame).viewable;
          });
        },
        30s));
    std::this_thread::sleep_for(1s);  // the posters land
    const std::string shot = std::string("windowed-") + std::string(c.screen).substr(0, std::string(c.screen).rfind('x')) +
                             (c.windowManager ? "-wm" : "");
    server.save(std::filesystem::path(TAVEK_ARTEFACT_DIR) / (shot + ".png"));

    const auto box = server.box(window);
    EXPECT_EQ(box.width, c.width);
    EXPECT_EQ(box.height, c.height);
    EXPECT_LT(box.width * box.height, server.width() * server.height()) << "the window covers the whole display";
    EXPECT_GE(box.x, 0);
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.x + box.width, server.width());
    EXPECT_LE(box.y + box.height, server.height());
    EXPECT_FALSE(server.hasState(window, "_NET_WM_STATE_FULLSCREEN"));
    if (c.windowManager) {
      EXPECT_NE(frame, window) << "the window manager did not take the window into a frame";
      // The pointer rests in the middle of the display, over the window: it has the focus.
      ASSERT_EQ(server.run({"xdotool", "mousemove", "--sync", std::to_string(box.x + box.width / 2),
                            std::to_string(box.y + box.height / 2)},
                           home),
                0);
      ASSERT_EQ(server.run({"xdotool", "key", "ctrl+alt+l"}, home), 0);
      EXPECT_TRUE(waitUntil([&] { return server.box(window).x > box.x; }, 30s)) << "the window manager did not move it";
      EXPECT_EQ(server.box(window).width, c.width);
      EXPECT_TRUE(server.windowManagerRunning()) << readFile(home / "evilwm.err");
    }
    program->signal(SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return program->exited(); }, 30s));
  }
}

}  // namespace
}  // namespace tavek
