#pragma once
// The real program's window as a test sees it from outside, over X: what it shows, and the same
// state drawn whole after an Expose to compare it with. Include it after every other header, as
// x_windows.hpp, whose Xlib macros it brings.
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "x_windows.hpp"

namespace tavek::test {

// A test's own connection to a private display, and the real program's window on it: found by
// its title, resized, exposed (drawn whole again) and read back as RGB pixels.
class ProgramWindow {
 public:
  explicit ProgramWindow(const std::string& name) : x_(XOpenDisplay(name.c_str())) {}
  ~ProgramWindow() {
    if (x_) XCloseDisplay(x_);
  }
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;
  Display* x() const { return x_; }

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
  std::pair<int, int> size() {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x_, window_, &attributes)) return {0, 0};
    return {attributes.width, attributes.height};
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
  Picture grab() {
    const auto [width, height] = size();
    Picture picture{width, height, {}};
    if (width <= 0 || height <= 0) return picture;
    XImage* image = ignoringXErrors(x_, [&] {
      return XGetImage(x_, window_, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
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

 private:
  Display* x_;
  Window window_ = 0;
};

// Kept under <build>/artefacts/<folder> for whoever reads the run.
inline void keepPicture(const ProgramWindow::Picture& picture, const std::string& folder, const std::string& name) {
  if (picture.rgb.empty()) return;
  const auto where = std::filesystem::path(TAVEK_ARTEFACT_DIR) / folder;
  std::filesystem::create_directories(where);
  stbi_write_png((where / (name + ".png")).c_str(), picture.width, picture.height, 3, picture.rgb.data(), picture.width * 3);
}

// Pixels whose colour differs by more than `levels` in a channel (every pixel where the sizes differ).
inline long differingPixels(const ProgramWindow::Picture& a, const ProgramWindow::Picture& b, int levels) {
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

}  // namespace tavek::test
