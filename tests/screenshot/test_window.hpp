#pragma once
// The real window for a test under Xvfb, or none where this machine has no display (the test
// then skips, saying why).
#include <memory>
#include <string>
#include <utility>

#include "ui/window_app.hpp"

namespace tavek::test {

inline std::unique_ptr<ui::WindowApp> openTestWindow(ui::WindowOptions options, std::string& noDisplay) {
  try {
    return std::make_unique<ui::WindowApp>(std::move(options));
  } catch (const ui::WindowError& error) {
    noDisplay = std::string("no display: ") + error.what();
    return nullptr;
  }
}

}  // namespace tavek::test
