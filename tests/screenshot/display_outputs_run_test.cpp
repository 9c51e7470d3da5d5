// The real `tavek` program full screen with no window manager on an X server of several outputs
// (Xorg's dummy driver), as on a box with a television and a second screen beside it. The window
// covers the output it opened on, at that output's place and size, whatever changes around it: a
// second output turned on, off or moved, its own output set to another mode or moved, the
// framebuffer made larger than the output, the window unmapped and mapped by another program;
// while its own output is off it covers the primary one. Each time, with no key pressed, the
// output shows what a Tavek started fresh at that size shows in the same state.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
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

namespace tavek {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::Connection;
using test::PrivateDisplay;
using test::unlike;
using test::waitUntil;

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Area&) const = default;
};

std::string named(const Area& a) {
  return std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) + "+" + std::to_string(a.y);
}

using Size = std::pair<int, int>;

class DisplayOutputs : public test::ProgramRun {
 protected:
  DisplayOutputs() : ProgramRun("outputs") {}

  void SetUp() override {
    ProgramRun::SetUp();
    if (IsSkipped()) return;
    display.emplace(home / "xorg", PrivateDisplay::Outputs{});
    ASSERT_TRUE(display->started()) << test::notInstalled("Xorg with the dummy video driver") << "\n"
                                    << display->err() << test::readFile(home / "xorg" / "xorg.log");
    // Opened first and kept, so that the server never resets between the programs.
    x.emplace(display->name());
    ASSERT_TRUE(x->x());
    ASSERT_EQ(display->run("xrandr", {"--addmode", "DUMMY1", "1920x1080"}), 0) << test::notInstalled("xrandr");
    ASSERT_EQ(display->xdotool({"--version"}), 0) << test::notInstalled("xdotool");
  }

  bool xrandr(const std::vector<std::string>& arguments) { return display->run("xrandr", arguments) == 0; }

  // What the window shows (the whole of it) once something is drawn and it has stopped changing.
  static Connection::Picture still(Connection& on) {
    const auto drawn = [](const Connection::Picture& p) {
      long other = 0;
      for (std::size_t i = 3; i + 2 < p.rgb.size(); i += 3)
        if (p.rgb[i] != p.rgb[0] || p.rgb[i + 1] != p.rgb[1] || p.rgb[i + 2] != p.rgb[2]) ++other;
      return other > 1000;
    };
    waitUntil([&] { return drawn(on.grab()); }, 30s);
    test::waitUntilStill(on, false, 30s);
    return on.grab();
  }

  // A Tavek of its own (a home of its own, with no configuration: nothing loads, and the same
  // state always looks the same), full screen, with the focus moved one tab along the bar.
  std::unique_ptr<Child> start(const std::string& name) {
    const auto own = home / name;
    std::filesystem::create_directories(own);
    auto environment = PrivateDisplay::environmentOn(display->name(), own);
    environment->set("TAVEK_WINDOWED", "0");
    auto program = std::make_unique<Child>(std::vector<std::string>{TAVEK_BINARY}, environment->envp(), own / "tavek");
    if (!program->started() || !x->findWindow(*program)) {
      ADD_FAILURE() << name << ": no window\n" << program->out() << program->err();
      return nullptr;
    }
    const Connection::Picture home = still(*x);
    // A second screen may hold the pointer, and with no window manager the keyboard follows it.
    x->focus();
    EXPECT_EQ(display->xdotool({"key", "Right"}), 0);
    EXPECT_TRUE(waitUntil([&] { return unlike(home, x->grab()) > 0; }, 30s)) << name << ": the focus did not move";
    still(*x);
    return program;
  }

  // The program ended by SIGTERM, as a box's launcher stops it.
  static void stop(Child& program) {
    program.signal(SIGTERM);
    program.exitCode(30s);
  }

  // A Tavek started fresh on one output of this size, the framebuffer as large: what the window
  // must show at that size.
  const Connection::Picture& fresh(Size size) {
    auto found = references.find(size);
    if (found != references.end()) return found->second;
    const std::string mode = std::to_string(size.first) + "x" + std::to_string(size.second);
    EXPECT_TRUE(xrandr({"--output", "DUMMY1", "--off", "--output", "DUMMY0", "--primary", "--mode", mode, "--pos", "0x0",
                        "--fb", mode}));
    auto program = start("fresh_" + mode);
    if (!program) return references[size];
    Connection::Picture picture = still(*x);
    test::keep(picture, "display_outputs", "fresh_" + mode);
    stop(*program);
    EXPECT_EQ((Size{picture.width, picture.height}), size) << "the fresh program's window";
    return references.emplace(size, std::move(picture)).first->second;
  }

  // After `change`, with no key pressed, the window must have `expected` and the screen there
  // must show the fresh program's picture at that size, and go on showing it.
  void follows(const std::string& change, const Area& expected, const std::vector<std::string>& arguments) {
    SCOPED_TRACE(change);
    const Connection::Picture& reference = fresh({expected.width, expected.height});
    if (!arguments.empty()) {
      EXPECT_TRUE(xrandr(arguments));
    }
    expectShown(change, expected, reference, std::chrono::steady_clock::now());
  }

  void expectShown(const std::string& change, const Area& expected, const Connection::Picture& reference,
                   std::chrono::steady_clock::time_point began) {
    Area window;
    long differing = -1;
    const auto look = [&] {
      const auto [left, top] = x->position();
      const auto [width, height] = x->size();
      window = {left, top, width, height};
      differing = unlike(x->grabScreen(expected.x, expected.y, expected.width, expected.height), reference);
      return window == expected && differing == 0;
    };
    // A loaded machine takes seconds to lay out and draw a frame of a larger screen.
    const bool right = waitUntil(look, 20s);
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::this_thread::sleep_for(500ms);
    const bool stays = look();
    std::cout << "[measure] " << change << ": window " << named(window) << " (the output " << named(expected) << "); "
              << differing << " pixels of the output unlike a fresh start; right "
              << (right ? "after " + std::to_string(after.count()) + " ms" : std::string("never")) << "\n";
    test::keep(x->grabScreen(), "display_outputs", change);
    EXPECT_TRUE(right && stays) << change << ": the window is " << named(window) << " where the output is "
                                << named(expected) << "; " << differing << " pixels unlike a fresh start";
  }

  std::optional<PrivateDisplay> display;
  std::optional<Connection> x;
  std::map<Size, Connection::Picture> references;
};

TEST_F(DisplayOutputs, FullScreenCoversItsOwnOutputWhateverChangesAroundIt) {
  fresh({1280, 720});
  fresh({1920, 1080});  // and left on: one output of 1920x1080
  auto program = start("run");
  ASSERT_TRUE(program);
  follows("at the start", {0, 0, 1920, 1080}, {});

  struct Change {
    const char* what;
    Area expected;
    std::vector<std::string> xrandr;
  };
  const std::vector<Change> changes{
      {"a second output turned on beside it", {0, 0, 1920, 1080}, {"--output", "DUMMY1", "--mode", "1920x1080", "--right-of", "DUMMY0"}},
      {"its output set to 1280x720 beside the other", {0, 0, 1280, 720}, {"--output", "DUMMY0", "--mode", "1280x720"}},
      {"its output back to 1920x1080", {0, 0, 1920, 1080}, {"--output", "DUMMY0", "--mode", "1920x1080"}},
      {"the other output placed before it", {1920, 0, 1920, 1080}, {"--output", "DUMMY1", "--left-of", "DUMMY0"}},
      {"its output turned off: the primary one", {0, 0, 1920, 1080}, {"--output", "DUMMY1", "--primary", "--output", "DUMMY0", "--off"}},
      {"its output on again at 1280x720 after the other", {1920, 0, 1280, 720},
       {"--output", "DUMMY0", "--mode", "1280x720", "--right-of", "DUMMY1"}},
      {"the other output turned off, its own at the origin", {0, 0, 1920, 1080},
       {"--output", "DUMMY1", "--off", "--output", "DUMMY0", "--primary", "--mode", "1920x1080", "--pos", "0x0"}},
      {"the framebuffer made larger than its output", {0, 0, 1920, 1080}, {"--fb", "3840x1080"}},
      {"its output set to 1280x720 alone", {0, 0, 1280, 720}, {"--output", "DUMMY0", "--mode", "1280x720"}},
  };
  for (const Change& change : changes) {
    follows(change.what, change.expected, change.xrandr);
    ASSERT_FALSE(program->exited()) << program->out() << program->err();
  }

  // Another program unmaps and maps the window: SDL applies the size it read at start.
  const auto unmapped = std::chrono::steady_clock::now();
  ASSERT_EQ(display->xdotool({"windowunmap", "--sync", std::to_string(x->window())}), 0);
  ASSERT_EQ(display->xdotool({"windowmap", "--sync", std::to_string(x->window())}), 0);
  expectShown("unmapped and mapped by another program", {0, 0, 1280, 720}, fresh({1280, 720}), unmapped);

  // A storm of changes, the second output coming and going, ending beside it at 1920x1080.
  const auto storm = std::chrono::steady_clock::now();
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(xrandr({"--output", "DUMMY0", "--mode", i % 2 ? "1920x1080" : "1280x720"}));
    ASSERT_TRUE(xrandr(i % 3 ? std::vector<std::string>{"--output", "DUMMY1", "--mode", "1920x1080", "--right-of", "DUMMY0"}
                             : std::vector<std::string>{"--output", "DUMMY1", "--off"}));
  }
  ASSERT_TRUE(xrandr({"--output", "DUMMY0", "--mode", "1920x1080", "--output", "DUMMY1", "--mode", "1920x1080", "--right-of", "DUMMY0"}));
  expectShown("a storm of 25 changes", {0, 0, 1920, 1080}, fresh({1920, 1080}), storm);

  ASSERT_FALSE(program->exited()) << program->out() << program->err();
  stop(*program);
}

// Started where the framebuffer is larger than its only output: it covers the output from the start.
TEST_F(DisplayOutputs, StartedOnAFramebufferLargerThanItsOutputItCoversTheOutput) {
  fresh({1920, 1080});
  ASSERT_TRUE(xrandr({"--fb", "3840x1080"}));
  auto program = start("run");
  ASSERT_TRUE(program);
  follows("started on a framebuffer of 3840x1080", {0, 0, 1920, 1080}, {});
  ASSERT_FALSE(program->exited()) << program->out() << program->err();
  stop(*program);
}

}  // namespace
}  // namespace tavek
