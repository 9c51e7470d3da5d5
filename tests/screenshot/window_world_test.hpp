#pragma once
// The real window under Xvfb over the test world, for screenshot tests that drive the
// application's screens with the remote: frames with the loop's background work between them,
// presses, and the semantic list of the last frame. A test without a display is skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/e2e_fixture.hpp"
#include "images/cached_image_loader.hpp"
#include "test_window.hpp"
#include "ui/window_app.hpp"

namespace tavek::test {

// A size of display the window opens at, and its name in test names and kept files.
struct DisplaySize {
  int width;
  int height;
};
inline std::string sizeName(const DisplaySize& size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

class WindowWorldTest : public app::WorldTest {
 protected:
  // The window of this size (the layout scales to it; 0 x 0: the display's own size), with the
  // accounts stored and the app made.
  void openWindow(int width = 0, int height = 0) {
    ui::WindowOptions options;
    options.windowed = true;
    options.width = width;
    options.height = height;
    options.images = images::installCachedImageSource(platform::Config::shared());
    std::string noDisplay;
    window = openTestWindow(options, noDisplay);
    if (!window) GTEST_SKIP() << noDisplay;
    storeAccounts();
    makeApp();
  }
  void TearDown() override {
    if (window) window->setRoot(nullptr);
    window.reset();
    WorldTest::TearDown();
  }

  // Draws frames (the loop's background work lands between them) until `done` or the time is up.
  bool frames(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      window->renderFrame();
      if (done && done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    window->renderFrame();
    return done && done();
  }
  void press(ui::RemoteKey key) {
    window->runtime().keyDown(key);
    window->renderFrame();
    window->runtime().keyUp(key);
    frames({}, std::chrono::milliseconds(200));
  }
  const std::vector<ui::Element>& elements() { return window->runtime().elements(); }
  bool has(ui::Role role, const std::function<bool(const ui::Element&)>& match = {}) {
    for (const auto& e : elements())
      if (e.role == role && (!match || match(e))) return true;
    return false;
  }

  std::unique_ptr<ui::WindowApp> window;
};

}  // namespace tavek::test
