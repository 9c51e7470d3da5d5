// The real `tavek` program's window changing size under it, on an X server of the test's own:
// made smaller and back at once just as a state changes (a stalled search giving up, posters
// arriving), after which what the window shows, with no key pressed, must be the same state drawn
// whole at its size; and resized at random many times over under a window manager while the focus
// moves, which must never end the program (a copy the display refuses included).
#include <gtest/gtest.h>

#include <signal.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_environment.hpp"
#include "child_process.hpp"
#include "play_first_film.hpp"
#include "private_display.hpp"
#include "program_run.hpp"
#include "program_window.hpp"
#include "support/world.hpp"
#include "x_windows.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::Connection;
using test::PrivateDisplay;
using test::blackPixels;
using test::differingPixels;
using test::unlike;
using test::waitUntil;

class WindowResize : public test::ProgramRun {
 protected:
  WindowResize() : ProgramRun("resize") {}

  // The window made 1000 x 600, `change` while it is (frames drawn in part go on: a spinner's
  // steps, the change itself), then `width` x `height` again: what it shows, with no key pressed,
  // must become that state drawn whole at that size, once the frame of the new size has landed.
  void resizeAsStateChanges(const std::string& state, Connection& x, int width, int height,
                            const std::function<void()>& change) {
    x.resize(1000, 600);
    std::this_thread::sleep_for(250ms);
    change();
    std::this_thread::sleep_for(250ms);
    x.resize(width, height);
    const auto resized = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return x.size() == std::pair{width, height}; }, 10s));
    test::waitUntilStill(x, false, 10s);
    const auto settled = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - resized);
    const test::Watched watched = test::watchThenDrawWhole(x, false);
    const Connection::Picture& whole = watched.whole;
    ASSERT_FALSE(whole.rgb.empty());
    const auto rightFrom = watched.rightFrom([&](const test::Shown& s) { return unlike(s.picture, whole) == 0; });
    const Connection::Picture& last = watched.shown.back().picture;
    const long differing = unlike(last, whole);
    std::cout << "[measure] " << width << "x" << height << ", " << state << ": 3 s after it settled "
              << blackPixels(last) << " black pixels (drawn whole: " << blackPixels(whole) << "), " << differing
              << " pixels unlike the state drawn whole (" << differingPixels(last, whole, 0)
              << " by a level or more); right from "
              << (rightFrom ? std::to_string((settled + *rightFrom).count()) + " ms" : std::string("never")) << " after the resize\n";
    std::string name = std::to_string(width) + "x" + std::to_string(height) + " " + state;
    std::replace(name.begin(), name.end(), ' ', '_');
    test::keep(last, "window_resize", name + "_shown");
    test::keep(whole, "window_resize", name + "_drawn_whole");
    EXPECT_EQ(differing, 0) << state << " at " << width << "x" << height << ": the window does not show the state drawn whole";
  }
};

// A stalled search giving up, and posters arriving on the movies tab, each just as the window is made
// smaller and at once its size again; at 1600 x 900 in the dark style and at 1366 x 768 in the light.
TEST_F(WindowResize, JustAsAStateChangesTheWindowShowsThatStateWholeWithNoKey) {
  PrivateDisplay display(home / "xvfb", "1920x1080x24");
  ASSERT_TRUE(display.started()) << display.err();
  ASSERT_EQ(display.xdotool({"--version"}), 0) << test::notInstalled("xdotool");
  struct Case {
    int width, height;
    const char* style;
  };
  for (const Case& size : {Case{1600, 900, "dark"}, Case{1366, 768, "light"}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    world.clearLog();
    world.restore("hellspy");
    std::filesystem::remove_all(home / "cache");  // the posters come from the world again
    auto environment = display.environmentFor(home);
    environment->append("TAVEK_INTERFACE_STYLE", size.style);
    Child program({TAVEK_BINARY}, environment->envp(), home / "tavek");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(running(program)) << program.out() << program.err();
    Connection x(display.name());
    ASSERT_TRUE(x.x());
    ASSERT_TRUE(x.findWindow(program));
    x.resize(size.width, size.height);
    ASSERT_TRUE(waitUntil([&] { return x.size() == std::pair{size.width, size.height}; }, 10s));
    std::this_thread::sleep_for(1s);

    // The search waits on HellSpy, its Play spinning, and gives up as the window changes size.
    world.holdReplies("hellspy");
    test::playFirstFilm(display, program, world);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return world.requestCount("hellspy") >= 1 || program.exited(); }, 30s)) << program.out();
    std::this_thread::sleep_for(1s);
    resizeAsStateChanges("a stalled search giving up", x, size.width, size.height, [&] {
      world.fail("hellspy", test::World::Fault::serverError);
      world.releaseReplies("hellspy");
    });

    // Back to the home and across to the movies tab, whose posters are held, then arrive.
    world.holdReplies("tmdbImages");
    for (const char* key : {"Escape", "Escape", "Up", "Right"}) {
      ASSERT_EQ(display.xdotool({"key", key}), 0) << key;
      std::this_thread::sleep_for(500ms);
    }
    std::this_thread::sleep_for(1s);
    resizeAsStateChanges("posters arriving", x, size.width, size.height, [&] { world.releaseReplies("tmdbImages"); });

    ASSERT_FALSE(program.exited()) << program.out() << program.err();
    stopsOnSigterm(program);
  }
}

// Under a window manager, the window resized to sizes drawn at random (1 x 1 among them) 1,200 times
// over while the focus moves: the program keeps running, and SIGTERM then stops it. A copy
// the display refused is said on the console, once.
TEST_F(WindowResize, AtRandomUnderAWindowManagerNeverEndsTheProgram) {
  PrivateDisplay display(home / "xvfb", "1920x1080x24");
  ASSERT_TRUE(display.started()) << display.err();
  ASSERT_EQ(display.xdotool({"--version"}), 0) << test::notInstalled("xdotool");
  Child manager({"evilwm", "-fn", "fixed"}, display.toolEnvironment(), home / "evilwm");
  ASSERT_TRUE(manager.started()) << test::notInstalled("evilwm");
  std::this_thread::sleep_for(500ms);
  ASSERT_FALSE(manager.exited()) << manager.err();

  Child program({TAVEK_BINARY}, display.environmentFor(home)->envp(), home / "tavek");
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(running(program)) << program.out() << program.err();
  Connection x(display.name());
  ASSERT_TRUE(x.x());
  ASSERT_TRUE(x.findWindow(program));
  ASSERT_EQ(display.xdotool({"mousemove", "10", "10"}), 0);
  x.focus();
  ASSERT_EQ(display.xdotool({"key", "Down"}), 0);

  const std::vector<std::vector<std::pair<int, int>>> sets{
      {{1, 1}, {1366, 768}},
      {{1280, 720}, {1920, 1080}, {960, 540}, {1366, 768}, {640, 480}, {1, 1}},
  };
  std::mt19937 random(20261216);
  constexpr int kRounds = 1200;
  // The focus moves between the first two cards of the home's first row the whole time, as a
  // viewer's presses come: each move eases in over frames drawn in part.
  std::vector<std::string> keys{"xdotool", "key", "--delay", "40"};
  for (int press = 0; press < 800; ++press) keys.emplace_back(press % 2 ? "Left" : "Right");
  Child presses(keys, display.toolEnvironment(), home / "xdotool");
  ASSERT_TRUE(presses.started());
  int survived = 0;
  for (int round = 0; round < kRounds && !program.exited(); ++round) {
    const auto& sizes = sets[static_cast<std::size_t>(round / (kRounds / 2))];
    const auto [width, height] = sizes[random() % sizes.size()];
    x.resize(width, height);
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
    survived = round + 1;
  }
  presses.signal(SIGTERM);
  std::this_thread::sleep_for(1s);
  std::cout << "[measure] random resizes: " << survived << " of " << kRounds << " rounds with the program running\n";
  ASSERT_FALSE(program.exited()) << "ended after round " << survived << "\n" << program.out() << program.err();
  stopsOnSigterm(program);
  const std::string out = program.out();
  EXPECT_EQ(out.find("X Error"), std::string::npos) << out;
  EXPECT_EQ(program.err().find("X Error"), std::string::npos) << program.err();
  // Said once for each kind of request, if at all, by its name alone or its numbers.
  std::vector<std::string> refusals;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.find("refused") != std::string::npos) refusals.push_back(line);
  std::cout << "[measure] refusals said on the console: " << refusals.size() << "\n";
  const std::regex said(
      "Tavek: the display refused a request \\((X_[A-Za-z]+|request [0-9]+(\\.[0-9]+)?)\\); the next frame is drawn whole");
  for (const auto& line : refusals) EXPECT_TRUE(std::regex_match(line, said)) << line;
  std::sort(refusals.begin(), refusals.end());
  EXPECT_EQ(std::adjacent_find(refusals.begin(), refusals.end()), refusals.end()) << out;
}

}  // namespace
}  // namespace tavek
