// The real window's loop: what posted work brings is laid out as it arrives (a screen's views ask
// for their pictures and requests then), and only the drawing waits for its turn at 60 a second.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <condition_variable>
#include <thread>
#include <vector>
#include <atomic>

#include <SDL.h>
#include <sys/resource.h>

#include "platform/concurrency.hpp"
#include "ui/widgets.hpp"
#include "ui/window_app.hpp"
#include "test_window.hpp"

// Last: it defines macros (None, Bool) that the headers above may use as names.
#include <X11/Xlib.h>

namespace tavek {
namespace {

// A window of 320 x 180 of its own; none where there is no display.
std::unique_ptr<ui::WindowApp> smallWindow(std::string& noDisplay) {
  ui::WindowOptions options;
  options.windowed = true;
  options.width = 320;
  options.height = 180;
  return test::openTestWindow(options, noDisplay);
}

// Runs the window's loop, which the test's screen ends; a watchdog ends it should it stop drawing.
void runAtMost30Seconds(ui::WindowApp& window) {
  std::mutex mutex;
  std::condition_variable ended;
  bool over = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, std::chrono::seconds(30), [&] { return over; })) window.requestQuit();
  });
  window.run();
  {
    std::lock_guard lock(mutex);
    over = true;
  }
  ended.notify_all();
  watchdog.join();
}

TEST(WindowLoop, PostedWorkIsLaidOutBeforeItsPacedFrame) {
  std::string noDisplay;
  auto window = smallWindow(noDisplay);
  if (!window) GTEST_SKIP() << noDisplay;
  struct Build {
    int content;
    bool posted;
  };
  std::vector<Build> builds;
  int content = 0;
  int posts = 0;
  constexpr int kPosts = 10;
  window->setRoot(std::make_shared<ui::FunctionScreen>("", [&] {
    builds.push_back({content, false});
    ui::text("update " + std::to_string(content));
    // Each update is posted from a frame as it is built, so it arrives just after that frame began.
    if (content == posts && posts < kPosts) {
      ++posts;
      builds.back().posted = true;
      platform::MainQueue::post([&content] { ++content; });
    } else if (content == kPosts) {
      window->requestQuit();
    }
  }));
  runAtMost30Seconds(*window);
  ASSERT_EQ(content, kPosts);

  // Whatever else woke the loop meanwhile, the build after the one that posted an update shows it:
  // posted work is never left for a later frame. How much sooner than the paced 1/60 s it is laid
  // out depends on how busy the machine is, so that is a benchmark figure (scripts/benchmarks,
  // bench/posted_layout.cpp), not something a test can hold a busy machine to.
  int shownNext = 0;
  for (std::size_t i = 0; i + 1 < builds.size(); ++i) {
    if (!builds[i].posted) continue;
    EXPECT_EQ(builds[i + 1].content, builds[i].content + 1) << "build " << i + 1;
    ++shownNext;
  }
  EXPECT_EQ(shownNext, kPosts);
  window->setRoot(nullptr);
}

// A press changes what the screen shows after the frame that pressed drew it: the loop draws
// the next frame without waiting for more input.
TEST(WindowLoop, WhatAPressChangedIsDrawnWithoutFurtherInput) {
  std::string noDisplay;
  auto window = smallWindow(noDisplay);
  if (!window) GTEST_SKIP() << noDisplay;
  int presses = 0;
  bool shown = false;
  window->setRoot(std::make_shared<ui::FunctionScreen>("", [&] {
    ui::text("chosen " + std::to_string(presses));
    if (presses > 0) {
      shown = true;
      window->requestQuit();
    }
    if (ui::focusable("choice", {200, 60}, {}, {.label = "Choice"})) ++presses;
  }));
  std::mutex mutex;
  std::condition_variable ended;
  bool over = false;
  std::thread remote([&] {
    std::unique_lock lock(mutex);
    // Once the loop sleeps (the focus has come to rest), Enter goes down and up, then nothing.
    if (ended.wait_for(lock, std::chrono::seconds(1), [&] { return over; })) return;
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
      SDL_Event event;
      SDL_zero(event);
      event.type = type;
      event.key.keysym.sym = SDLK_RETURN;
      SDL_PushEvent(&event);
    }
    if (!ended.wait_for(lock, std::chrono::seconds(10), [&] { return over; })) window->requestQuit();
  });
  window->run();
  {
    std::lock_guard lock(mutex);
    over = true;
  }
  ended.notify_all();
  remote.join();
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(shown) << "the loop slept on the frame drawn before the press took effect";
  window->setRoot(nullptr);
}


// Makes the window `width` wide (16:9) and reads SDL's events until it is, with none handled.
void resizeUnread(int width) {
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  SDL_SetWindowSize(window, width, width * 9 / 16);
  for (int i = 0; i < 400; ++i) {
    SDL_PumpEvents();
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w == width) return;
    SDL_Delay(5);
  }
}

// A click read after the window changed size (the box was busy while another program resized the
// window) acts where it was made: its place is read by the window's size when it was made, not by
// the size the window has when the click is read, nor by one it had before (SDL keeps only the
// last of the changes of size waiting in its queue).
TEST(WindowLoop, AClickReadAfterAResizeActsWhereItWasMade) {
  struct Case {
    int widthBefore;  // the window's width when the click is made (0: as it opened, 320)
    int x;            // where the click is made
    const char* made;
  };
  // The window then becomes 640 wide before anything is read; at 640, x 240 lies on the left half.
  for (const Case& c : {Case{0, 240, "right"}, Case{480, 200, "left"}, Case{480, 300, "right"}}) {
    std::string noDisplay;
    auto window = smallWindow(noDisplay);
    if (!window) GTEST_SKIP() << noDisplay;
    std::vector<std::string> pressed;
    int builds = 0;
    window->setRoot(std::make_shared<ui::FunctionScreen>("", [&] {
      // The left half of the display and the right half.
      ui::setCursor({0, 0});
      if (ui::focusable("left", {ui::kDisplayWidth / 2, ui::kDisplayHeight}, {}, {.label = "Left"})) pressed.push_back("left");
      ui::setCursor({ui::kDisplayWidth / 2, 0});
      if (ui::focusable("right", {ui::kDisplayWidth / 2, ui::kDisplayHeight}, {}, {.label = "Right"})) pressed.push_back("right");
      if (!pressed.empty()) window->requestQuit();
      if (++builds != 3) return;
      if (c.widthBefore) resizeUnread(c.widthBefore);
      for (const Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event event;
        SDL_zero(event);
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
          event.motion.x = c.x;
          event.motion.y = 90;
        } else {
          event.button.button = SDL_BUTTON_LEFT;
          event.button.x = c.x;
          event.button.y = 90;
        }
        SDL_PushEvent(&event);
      }
      resizeUnread(640);
    }));
    runAtMost30Seconds(*window);
    window->setRoot(nullptr);
    EXPECT_EQ(pressed, std::vector<std::string>{c.made}) << "a click at " << c.x << " of " << (c.widthBefore ? c.widthBefore : 320);
  }
}

// A display that refuses a request on every frame while the window exists: the whole frames owed
// for it are drawn once, and then the loop waits for events as an idle screen does, rather than
// owing them again after each frame without end.
TEST(WindowLoop, ARefusalOnEveryFrameLeavesTheLoopIdle) {
  std::string noDisplay;
  auto window = smallWindow(noDisplay);
  if (!window) GTEST_SKIP() << noDisplay;
  // A connection of the test's own: its refusals reach the same handler as the window's.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  std::atomic<int> builds{0};
  window->setRoot(std::make_shared<ui::FunctionScreen>("", [&] {
    ++builds;
    ui::text("refused on every frame");
    XMapWindow(other, 0x1fffffff);  // no window has this id: BadWindow
    XSync(other, False);
  }));
  std::mutex mutex;
  std::condition_variable ended;
  bool over = false;
  int counted = -1;
  double processorSeconds = -1;
  std::thread watcher([&] {
    std::unique_lock lock(mutex);
    // The window's first events (shown, exposed, focused) are over by then.
    if (ended.wait_for(lock, std::chrono::seconds(2), [&] { return over; })) return;
    const auto processor = [] {
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const int before = builds;
    const double used = processor();
    if (ended.wait_for(lock, std::chrono::seconds(3), [&] { return over; })) return;
    counted = builds - before;
    processorSeconds = processor() - used;
    window->requestQuit();
  });
  window->run();
  {
    std::lock_guard lock(mutex);
    over = true;
  }
  ended.notify_all();
  watcher.join();
  window->setRoot(nullptr);
  XCloseDisplay(other);
  std::cout << "[measure] refused on every frame: " << counted << " frames built and " << processorSeconds
            << " s of processor time in 3 s\n";
  ASSERT_GE(counted, 0) << "the loop ended by itself";
  // Not one frame is owed in those 3 s; a few allow for a busy machine's late window events.
  EXPECT_LE(counted, 3) << "the loop kept drawing";
}

}  // namespace
}  // namespace tavek
