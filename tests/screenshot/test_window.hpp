#pragma once
// The real window for a test under Xvfb, or none where this machine has no display (the test
// then skips, saying why). With a display named (ctest runs these tests under scripts/with-xvfb),
// a window that does not open is a fault: its WindowError fails the test.
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "ui/window_app.hpp"

namespace tavek::test {

inline bool displayNamed() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

inline std::unique_ptr<ui::WindowApp> openTestWindow(ui::WindowOptions options, std::string& noDisplay) {
  if (!displayNamed()) {
    noDisplay = "no X display (DISPLAY is not set)";
    return nullptr;
  }
  return std::make_unique<ui::WindowApp>(std::move(options));
}

}  // namespace tavek::test
