#pragma once
// A test's own connection to a private display on which the real program runs, and the pictures
// it grabs of the program's window or of the whole screen, compared with some levels of tolerance.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "x_windows.hpp"

namespace tavek::test {

// This test's own connection to the private display, and the program's window on it.
class Connection {
 public:
  explicit Connection(const std::string& name) : x_(XOpenDisplay(name.c_str())) {}
  ~Connection() {
    if (x_) XCloseDisplay(x_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* x() const { return x_; }
  Window window() const { return window_; }

  bool findWindow(Child& program) {
    waitUntil([&] { return (window_ = windowTitled(x_, "Tavek")) != 0 || program.exited(); }, std::chrono::seconds(60));
    return window_ != 0;
  }
  // Asks for the size; a window manager may take a moment to give it.
  void resize(int width, int height) {
    XResizeWindow(x_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(x_);
  }
  // The keyboard's focus, which a window manager that focuses what the pointer enters would
  // otherwise leave on the pointer's side of a window that changes size.
  void focus() {
    XSetInputFocus(x_, window_, RevertToParent, CurrentTime);
    XSync(x_, False);
  }
  std::pair<int, int> size() { return sizeOf(window_); }
  // The screen's size, as the server has it now (a mode change resizes the root window).
  std::pair<int, int> displaySize() { return sizeOf(DefaultRootWindow(x_)); }
  std::pair<int, int> position() {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x_, window_, &attributes)) return {-1, -1};
    return {attributes.x, attributes.y};
  }
  // An Expose of the whole window, as a window uncovered gets: the program draws it whole again.
  void expose() {
    XClearArea(x_, window_, 0, 0, 0, 0, True);
    XFlush(x_);
  }

  // What the window shows, as RGB pixels (empty when it could not be read).
  struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
  };
  Picture grab() { return grabOf(window_); }
  // What the screen shows, whatever the window's size: what a viewer sees.
  Picture grabScreen() { return grabOf(DefaultRootWindow(x_)); }
  // What one area of the screen shows (an output's), whatever covers it.
  Picture grabScreen(int x, int y, int width, int height) { return grabOf(DefaultRootWindow(x_), x, y, width, height); }

 private:
  std::pair<int, int> sizeOf(Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x_, window, &attributes)) return {0, 0};
    return {attributes.width, attributes.height};
  }
  Picture grabOf(Window window) {
    const auto [width, height] = sizeOf(window);
    return grabOf(window, 0, 0, width, height);
  }
  Picture grabOf(Window window, int left, int top, int width, int height) {
    Picture picture{width, height, {}};
    if (width <= 0 || height <= 0) return picture;
    XImage* image = ignoringXErrors(x_, [&] {
      return XGetImage(x_, window, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    });
    if (!image) return picture;
    picture.rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    // The usual 32-bit pixels straight from the rows: one at a time through XGetPixel, a grab
    // takes longer than the moments this test tells apart.
    const bool bgrx = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                      image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    for (int y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
      for (int x = 0; x < width; ++x) {
        if (bgrx) {
          const std::uint8_t* in = row + static_cast<std::ptrdiff_t>(x) * 4;
          picture.rgb.insert(picture.rgb.end(), {in[2], in[1], in[0]});
          continue;
        }
        const unsigned long pixel = XGetPixel(image, x, y);
        picture.rgb.push_back(static_cast<std::uint8_t>((pixel & image->red_mask) >> 16));
        picture.rgb.push_back(static_cast<std::uint8_t>((pixel & image->green_mask) >> 8));
        picture.rgb.push_back(static_cast<std::uint8_t>(pixel & image->blue_mask));
      }
    }
    XDestroyImage(image);
    return picture;
  }

  Display* x_;
  Window window_ = 0;
};

// Kept under <build>/artefacts/<folder> for whoever reads the run.
inline void keep(const Connection::Picture& picture, const std::string& folderName, const std::string& name) {
  if (picture.rgb.empty()) return;
  const auto folder = std::filesystem::path(TAVEK_ARTEFACT_DIR) / folderName;
  std::filesystem::create_directories(folder);
  stbi_write_png((folder / (name + ".png")).c_str(), picture.width, picture.height, 3, picture.rgb.data(), picture.width * 3);
}

inline long blackPixels(const Connection::Picture& picture) {
  long black = 0;
  for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
    if (picture.rgb[i] == 0 && picture.rgb[i + 1] == 0 && picture.rgb[i + 2] == 0) ++black;
  return black;
}

// Pixels whose colour differs by more than `levels` in a channel (every pixel where the sizes differ).
inline long differingPixels(const Connection::Picture& a, const Connection::Picture& b, int levels) {
  if (a.width != b.width || a.height != b.height) return static_cast<long>(std::max(a.rgb.size(), b.rgb.size()) / 3);
  long differing = 0;
  for (std::size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(a.rgb[i + c] - b.rgb[i + c]) > levels) {
        ++differing;
        break;
      }
    }
  }
  return differing;
}

// Unlike: a picture of another size, a part of another frame, or none where there should be one.
// After posters arrived, the same state drawn whole again a moment later was seen to differ by one
// level on a few hundred edge pixels, in the build before this test too; what this looks for
// differs by far more.
inline long unlike(const Connection::Picture& a, const Connection::Picture& b) { return differingPixels(a, b, 2); }


// Until what the window (or the whole screen) shows has stopped changing for 300 ms, `limit` at
// most: a loaded machine takes seconds to lay out and draw a frame of a large window in this build,
// and a watch begun before it lands sees the frame still on its way. A picture left stale for good
// is as still, and a watch after this finds it all the same.
inline bool waitUntilStill(Connection& x, bool wholeScreen, std::chrono::milliseconds limit) {
  const auto grab = [&] { return wholeScreen ? x.grabScreen() : x.grab(); };
  return waitUntil(
      [&] {
        const Connection::Picture before = grab();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return unlike(before, grab()) == 0;
      },
      limit);
}

// What the program shows for 3 s from now with no key pressed (a grab of its window, or of the
// whole screen, every 20 ms, with the window's size and place), then the same state drawn whole:
// an Expose makes the program draw its window whole again.
struct Shown {
  std::chrono::milliseconds when;
  std::pair<int, int> size, position;
  Connection::Picture picture;
};
struct Watched {
  std::vector<Shown> shown;
  Connection::Picture whole;
  // From when on every grab was `right` (nothing: never).
  std::optional<std::chrono::milliseconds> rightFrom(const std::function<bool(const Shown&)>& right) const {
    std::optional<std::chrono::milliseconds> from;
    for (const Shown& s : shown) {
      if (!right(s)) from.reset();
      else if (!from) from = s.when;
    }
    return from;
  }
};
inline Watched watchThenDrawWhole(Connection& x, bool wholeScreen) {
  const auto grab = [&] { return wholeScreen ? x.grabScreen() : x.grab(); };
  Watched watched;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    const auto when = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    watched.shown.push_back({when, x.size(), x.position(), grab()});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  x.expose();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  watched.whole = grab();
  return watched;
}

}  // namespace tavek::test
