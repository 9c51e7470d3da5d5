#pragma once
// Shows one rectangle of the window's back buffer without swapping the whole window, where the
// display offers it (GLX_MESA_copy_sub_buffer; Mesa's drivers do, the software one included).
// A step of a small spinner then costs the pixels of the spinner: a swap copies every pixel of
// the window, which a box drawing in software feels in a full core.
#include <SDL.h>

namespace tavek::ui {

class SubBufferPresenter {
 public:
  // False when the window's display cannot show a part of the back buffer alone.
  bool load(SDL_Window* window);
  bool usable() const { return copy_ != nullptr; }
  // Whether the window has this size on the display now (a round trip): a rectangle measured for
  // another size can reach past the back buffer, which the display refuses.
  bool windowIs(int width, int height) const;
  // Copies the rectangle (window pixels, from the bottom left as GL counts) of the current
  // context's back buffer to the window. The rest of the window keeps what it showed. Waits for
  // the display to take it, so that a refusal reaches the display's error handler now, while the
  // loop can still draw the next frame whole, not at some later read.
  void present(int x, int y, int width, int height) const;

 private:
  using CopySubBuffer = void (*)(void* display, unsigned long drawable, int x, int y, int width, int height);
  CopySubBuffer copy_ = nullptr;
  void* display_ = nullptr;
  unsigned long drawable_ = 0;
};

}  // namespace tavek::ui
