#pragma once
// A full-screen window follows its screen's size. With no window manager (a television box) nothing
// else fits the window to the screen when the screen changes mode (a television switched, an
// output set to another mode, a new framebuffer size): SDL keeps the size it read when it started,
// and the window would stay at the old size, cropped or with a band of nothing beside it.
//
// The follower listens for the screen's own change: the X server resizes the root window with the
// screen, and says so to whoever listens for the root's structure (no request is made to learn the
// size, on a frame or otherwise). A window that covered the screen is then given the screen's new
// size at its origin; SDL reports that as any other change of the window's size, and the loop
// draws the current state whole at it. A windowed program, one on another video driver, and a
// full-screen window that covers one output of several are left alone. On a screen of one output,
// a window of another size than the screen's at start was made at a size read before the screen
// changed mode while the program started: it is given the screen's size at once.
union SDL_Event;
struct SDL_Window;

namespace tavek::ui {

class ScreenFollower {
 public:
  // Starts listening, for a window made full screen on X (nothing otherwise).
  void start(SDL_Window* window);
  // True when `event` was a change of the screen's size that the window was asked to follow.
  bool handle(const SDL_Event& event);
  // Whether `event` is one the follower needs (the root's structure); on the loop's thread.
  bool wants(const SDL_Event& event) const;

 private:
  void fit();  // the window to the screen's size as last told, at the origin
  SDL_Window* window_ = nullptr;  // null: not following
  void* display_ = nullptr;       // SDL's own connection
  unsigned long root_ = 0, xWindow_ = 0;
  int width_ = 0, height_ = 0;  // the screen's size as last told
};

}  // namespace tavek::ui
