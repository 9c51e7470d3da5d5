// The real `tavek` program full screen with no window manager, as on a television box, on an X
// server of the test's own whose mode is changed under it with xrandr (a television switched, an
// output set to another mode): the window takes the display's new size, larger or smaller, and
// shows the current state drawn whole at it, with no key pressed. A windowed program keeps the size
// its window manager gives it, and a display lost just after a change still ends the program.
#include <SDL.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_environment.hpp"
#include "child_process.hpp"
#include "private_display.hpp"
#include "program_run.hpp"
#include "program_window.hpp"
#include "support/scoped_env.hpp"
#include "support/world.hpp"
#include "ui/screen_follow.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::Connection;
using test::PrivateDisplay;
using test::unlike;
using test::waitUntil;

using Size = std::pair<int, int>;

std::string named(Size size) { return std::to_string(size.first) + "x" + std::to_string(size.second); }

// The modes the test switches between, added to the server's own output; 1920x1080 is the
// server's own first mode.
bool addModes(const PrivateDisplay& display) {
  const std::vector<std::vector<std::string>> modes{
      {"1280x720", "74.25", "1280", "1390", "1430", "1650", "720", "725", "730", "750"},
      {"1366x768", "85.50", "1366", "1436", "1579", "1792", "768", "771", "774", "798"},
  };
  for (const auto& mode : modes) {
    std::vector<std::string> arguments{"--newmode"};
    arguments.insert(arguments.end(), mode.begin(), mode.end());
    if (display.run("xrandr", arguments) != 0 || display.run("xrandr", {"--addmode", "screen", mode[0]}) != 0) return false;
  }
  return true;
}

bool switchMode(const PrivateDisplay& display, Size size) {
  return display.run("xrandr", {"--output", "screen", "--mode", named(size)}) == 0;
}

class DisplayMode : public test::ProgramRun {
 protected:
  DisplayMode() : ProgramRun("mode") {}

  // The display switched to `size`: from then on, with no key pressed, the window must have the
  // display's size at 0,0 and the screen must show the state drawn whole at it (what an Expose
  // then draws). Returns that picture.
  Connection::Picture followsTo(const PrivateDisplay& display, Connection& x, Size size, const std::string& label) {
    const Size before = x.displaySize();
    EXPECT_TRUE(switchMode(display, size)) << named(size);
    EXPECT_TRUE(waitUntil([&] { return x.displaySize() == size; }, 10s)) << "the display did not take " << named(size);
    // The watch begins once the window has the screen's size and what it shows has stopped changing.
    const auto changed = std::chrono::steady_clock::now();
    waitUntil([&] { return x.size() == size; }, 10s);
    test::waitUntilStill(x, true, 10s);
    const auto settled = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - changed);
    const test::Watched watched = test::watchThenDrawWhole(x, true);
    const Connection::Picture& whole = watched.whole;
    EXPECT_FALSE(whole.rgb.empty());
    const auto rightFrom = watched.rightFrom([&](const test::Shown& s) {
      return s.size == size && s.position == std::pair{0, 0} && unlike(s.picture, whole) == 0;
    });
    const test::Shown& last = watched.shown.back();
    const long differing = unlike(last.picture, whole);
    std::cout << "[measure] " << label << ", " << named(before) << " -> " << named(size) << ": window "
              << named(last.size) << " at " << last.position.first << "," << last.position.second << " 3 s after the change; "
              << differing << " pixels of the screen unlike the state drawn whole; right from "
              << (rightFrom ? std::to_string((settled + *rightFrom).count()) + " ms" : std::string("never"))
              << " after the change\n";
    std::string name = label + "_" + named(before) + "_to_" + named(size);
    test::keep(last.picture, "display_mode", name + "_shown");
    test::keep(whole, "display_mode", name + "_drawn_whole");
    EXPECT_EQ(last.size, size) << label << ": the window does not have the display's size " << named(size);
    EXPECT_EQ(last.position, (std::pair{0, 0})) << label;
    EXPECT_EQ(differing, 0) << label << " at " << named(size) << ": the screen does not show the state drawn whole";
    EXPECT_TRUE(rightFrom.has_value()) << label << " at " << named(size) << ": never the right picture";
    return whole;
  }
};

// Full screen, the home's tab bar along the top (the Settings tab at its right edge) with the focus
// moved one tab along it, in both styles: 1920x1080 to 1280x720 and back, and 1280x720 to
// 1366x768. Back at its first size the screen is what it was before (the focus and the screen
// stayed); the display then lost just after a change ends the program with status 1.
TEST_F(DisplayMode, FullScreenFollowsTheDisplaysModeAndShowsTheStateWhole) {
  struct Case {
    const char* style;
    Size first;
    std::vector<Size> then;
  };
  const std::vector<Case> cases{
      {"dark", {1920, 1080}, {{1280, 720}, {1920, 1080}}},
      {"light", {1920, 1080}, {{1280, 720}, {1920, 1080}}},
      {"dark", {1280, 720}, {{1366, 768}}},
      {"light", {1280, 720}, {{1366, 768}}},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.style) + " from " + named(c.first);
    SCOPED_TRACE(label);
    world.clearLog();
    std::filesystem::remove_all(home / "cache");  // the posters come from the world again
    PrivateDisplay display(home / "xvfb", "1920x1080x24");
    ASSERT_TRUE(display.started()) << display.err();
    ASSERT_EQ(display.xdotool({"--version"}), 0) << test::notInstalled("xdotool");
    // Opened first and kept: a server whose last client leaves resets, and forgets the modes.
    std::optional<Connection> x(std::in_place, display.name());
    ASSERT_TRUE(x->x());
    ASSERT_TRUE(addModes(display)) << test::notInstalled("xrandr");
    ASSERT_TRUE(switchMode(display, c.first));
    ASSERT_TRUE(waitUntil([&] { return x->displaySize() == c.first; }, 10s));

    auto environment = display.environmentFor(home);
    environment->append("TAVEK_INTERFACE_STYLE", c.style);
    environment->set("TAVEK_WINDOWED", "0");
    Child program({TAVEK_BINARY}, environment->envp(), home / "tavek");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(running(program)) << program.out() << program.err();
    ASSERT_TRUE(x->findWindow(program));
    ASSERT_TRUE(waitUntil([&] { return x->size() == c.first; }, 10s)) << named(x->size()) << "\n" << program.out() << program.err();
    ASSERT_EQ(display.xdotool({"key", "Right"}), 0);
    // The tab's posters in (a second in which the program asked for no other picture) and drawn,
    // the focus eased onto it: what the screen must show again once back at this size.
    ASSERT_TRUE(waitUntil(
        [&] {
          const std::size_t pictures = world.requestCount("tmdbImages");
          std::this_thread::sleep_for(1s);
          return world.requestCount("tmdbImages") == pictures && test::waitUntilStill(*x, true, 10s);
        },
        60s));
    x->expose();
    test::waitUntilStill(*x, true, 10s);
    const Connection::Picture atFirst = x->grabScreen();

    Connection::Picture last;
    for (const Size& size : c.then) {
      last = followsTo(display, *x, size, std::string(c.style));
      ASSERT_FALSE(program.exited()) << program.out() << program.err();
    }
    if (c.then.back() == c.first) {
      const long changed = unlike(last, atFirst);
      std::cout << "[measure] " << label << ": back at " << named(c.first) << ", " << changed
                << " pixels unlike the screen before the changes\n";
      EXPECT_EQ(changed, 0) << "the focus or the screen did not stay";
    }

    // The display lost just as it changes mode once more: the same orderly end, as promptly.
    ASSERT_TRUE(switchMode(display, c.first == Size{1920, 1080} ? Size{1366, 768} : Size{1920, 1080}));
    x.reset();  // a connection of ours that meets the lost display would end the test
    const auto killed = std::chrono::steady_clock::now();
    display.kill();
    EXPECT_EQ(program.exitCode(30s), 1) << program.out() << program.err();
    std::cout << "[measure] " << label << ": ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed).count()
              << " ms after the display was lost just after a mode change\n";
    EXPECT_NE(program.out().find("Tavek: the connection to the display was lost; stopping\n"), std::string::npos)
        << program.out();
  }
}

// A windowed program under a window manager: a change of the display's mode, smaller or larger,
// leaves the size the window manager gave it.
TEST_F(DisplayMode, AWindowedProgramKeepsItsSize) {
  PrivateDisplay display(home / "xvfb", "1920x1080x24");
  ASSERT_TRUE(display.started()) << display.err();
  Connection x(display.name());
  ASSERT_TRUE(x.x());
  ASSERT_TRUE(addModes(display)) << test::notInstalled("xrandr");
  Child manager({"evilwm", "-fn", "fixed"}, display.toolEnvironment(), home / "evilwm");
  ASSERT_TRUE(manager.started()) << test::notInstalled("evilwm");
  std::this_thread::sleep_for(500ms);
  ASSERT_FALSE(manager.exited()) << manager.err();

  Child program({TAVEK_BINARY}, display.environmentFor(home)->envp(), home / "tavek");  // windowed
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(running(program)) << program.out() << program.err();
  ASSERT_TRUE(x.findWindow(program));
  x.resize(1000, 600);
  ASSERT_TRUE(waitUntil([&] { return x.size() == Size{1000, 600}; }, 10s)) << named(x.size());
  std::this_thread::sleep_for(500ms);
  for (const Size& size : {Size{1280, 720}, Size{1366, 768}, Size{1920, 1080}}) {
    ASSERT_TRUE(switchMode(display, size));
    ASSERT_TRUE(waitUntil([&] { return x.displaySize() == size; }, 10s));
    std::this_thread::sleep_for(1500ms);
    std::cout << "[measure] windowed, display " << named(size) << ": window " << named(x.size()) << "\n";
    EXPECT_EQ(x.size(), (Size{1000, 600})) << "display " << named(size);
  }
  ASSERT_FALSE(program.exited()) << program.out() << program.err();
  stopsOnSigterm(program);
}

// SDL reads the screen's size once, as it starts: a mode changed while the program was starting
// (after that read, before the window existed) left a full-screen window made at the old size,
// which nothing followed for the rest of the run. The follower fits such a window at once, and
// follows the next change as any other.
TEST_F(DisplayMode, AWindowMadeAtASizeReadBeforeTheModeChangedTakesTheScreensSize) {
  PrivateDisplay display(home / "xvfb", "1920x1080x24");
  ASSERT_TRUE(display.started()) << display.err();
  Connection x(display.name());  // also keeps the server, and the modes added, from a reset
  ASSERT_TRUE(x.x());
  ASSERT_TRUE(addModes(display)) << test::notInstalled("xrandr");
  const std::string name = display.name();
  test::ScopedEnv onDisplay("DISPLAY", name.c_str());
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("follower", 0, 0, 1920, 1080, SDL_WINDOW_FULLSCREEN_DESKTOP);
  ASSERT_TRUE(window) << SDL_GetError();
  const auto windowSize = [&] {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    return Size{width, height};
  };
  EXPECT_TRUE(waitUntil([&] { return windowSize() == Size{1920, 1080}; }, 10s));
  EXPECT_TRUE(switchMode(display, {1280, 720}));
  EXPECT_TRUE(waitUntil([&] { return x.displaySize() == Size{1280, 720}; }, 10s));

  ui::ScreenFollower follower;
  follower.start(window);
  EXPECT_TRUE(waitUntil([&] { return windowSize() == Size{1280, 720}; }, 10s))
      << "the window stayed " << named(windowSize()) << " on a screen of 1280x720";

  EXPECT_TRUE(switchMode(display, {1366, 768}));
  EXPECT_TRUE(waitUntil(
      [&] {
        SDL_Event event;
        while (SDL_PollEvent(&event)) follower.handle(event);
        int width = 0, height = 0;
        SDL_GetWindowSize(window, &width, &height);
        return Size{width, height} == Size{1366, 768};
      },
      10s))
      << "the next change was not followed";
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace tavek
