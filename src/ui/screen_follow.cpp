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
  XWindowAttributes screen{};
  if (!XGetWindowAttributes(display, info.info.x11.window, &own) ||
      !XGetWindowAttributes(display, own.root, &screen)) {
    return;
  }
  // One output of several: the screen's size is not the window's to take.
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  if (width != screen.width || height != screen.height) return;
  // Added to what SDL listens for on the root (its properties): a selection of its own would
  // replace SDL's. The root's structure is its size alone; its children's are not asked for.
  XSelectInput(display, own.root, screen.your_event_mask | StructureNotifyMask);
  XFlush(display);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  window_ = window;
  display_ = display;
  root_ = own.root;
  xWindow_ = info.info.x11.window;
  width_ = screen.width;
  height_ = screen.height;
}

bool ScreenFollower::handle(const SDL_Event& event) {
  if (!window_ || event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  if (x.type != ConfigureNotify || x.xconfigure.window != root_) return false;
  if (x.xconfigure.width == width_ && x.xconfigure.height == height_) return false;  // moved, restacked: the same size
  width_ = x.xconfigure.width;
  height_ = x.xconfigure.height;
  // Made windowed since (a desktop's own choice): its size is the window manager's.
  if (!fullScreen(window_) || width_ <= 0 || height_ <= 0) return false;
  auto* display = static_cast<Display*>(display_);
  XMoveResizeWindow(display, static_cast<::Window>(xWindow_), 0, 0, static_cast<unsigned>(width_),
                    static_cast<unsigned>(height_));
  XFlush(display);
  return true;
}

}  // namespace tavek::ui
