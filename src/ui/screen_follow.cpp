#include "ui/screen_follow.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

namespace tavek::ui {

namespace {

bool fullScreen(SDL_Window* window) {
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

}  // namespace

void ScreenFollower::start(SDL_Window* window) {
  if (!window || !fullScreen(window)) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  XWindowAttributes own{};
  XWindowAttributes root{};
  if (!XGetWindowAttributes(display, info.info.x11.window, &own) || !XGetWindowAttributes(display, own.root, &root)) {
    return;
  }
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  const bool covers = width == root.width && height == root.height;
  // One output of several: the screen's size is not the window's to take. With one, a window
  // that does not cover the screen was made at a size read before the screen changed mode.
  if (!covers && SDL_GetNumVideoDisplays() != 1) return;
  // Added to what SDL listens for on the root (its properties): a selection of its own would
  // replace SDL's. The root's structure is its size alone; its children's are not asked for.
  XSelectInput(display, own.root, root.your_event_mask | StructureNotifyMask);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  // The size once the root is listened to: a change after this read comes as an event.
  XWindowAttributes now{};
  if (!XGetWindowAttributes(display, own.root, &now)) now = root;
  window_ = window;
  display_ = display;
  root_ = own.root;
  xWindow_ = info.info.x11.window;
  width_ = now.width;
  height_ = now.height;
  if (width != width_ || height != height_) fit();
  XFlush(display);
}

void ScreenFollower::fit() {
  XMoveResizeWindow(static_cast<Display*>(display_), static_cast<::Window>(xWindow_), 0, 0,
                    static_cast<unsigned>(width_), static_cast<unsigned>(height_));
}

bool ScreenFollower::wants(const SDL_Event& event) const {
  if (!window_ || event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  return x.type == ConfigureNotify && x.xconfigure.window == root_;
}

bool ScreenFollower::handle(const SDL_Event& event) {
  if (!wants(event)) return false;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  if (x.xconfigure.width == width_ && x.xconfigure.height == height_) return false;  // moved, restacked: the same size
  width_ = x.xconfigure.width;
  height_ = x.xconfigure.height;
  // Made windowed since (a desktop's own choice): its size is the window manager's.
  if (!fullScreen(window_) || width_ <= 0 || height_ <= 0) return false;
  fit();
  XFlush(static_cast<Display*>(display_));
  return true;
}

}  // namespace tavek::ui
