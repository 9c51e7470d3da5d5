#include "ui/screen_follow.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/extensions/Xrandr.h>

#include <vector>

namespace tavek::ui {

namespace {

bool fullScreen(SDL_Window* window) {
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

// The CRTCs that show something, each with the outputs it drives.
struct Lit {
  ScreenFollower::Geometry geometry;
  std::vector<RROutput> outputs;
};
struct Outputs {
  std::vector<Lit> lit;
  RROutput primary = None;
};

Outputs litOutputs(Display* display, ::Window root) {
  Outputs outputs;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources) return outputs;
  outputs.primary = XRRGetOutputPrimary(display, root);
  for (int i = 0; i < resources->ncrtc; ++i) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
    if (!crtc) continue;
    if (crtc->mode != None && crtc->noutput > 0 && crtc->width > 0 && crtc->height > 0) {
      outputs.lit.push_back({{crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)},
                             std::vector<RROutput>(crtc->outputs, crtc->outputs + crtc->noutput)});
    }
    XRRFreeCrtcInfo(crtc);
  }
  XRRFreeScreenResources(resources);
  return outputs;
}

bool drives(const Lit& lit, RROutput output) {
  for (RROutput o : lit.outputs)
    if (o == output) return true;
  return false;
}

bool contains(const ScreenFollower::Geometry& g, int x, int y) {
  return x >= g.x && y >= g.y && x < g.x + g.width && y < g.y + g.height;
}

}  // namespace

void ScreenFollower::start(SDL_Window* window) {
  if (!window || !fullScreen(window)) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const ::Window xWindow = info.info.x11.window;
  XWindowAttributes own{};
  XWindowAttributes root{};
  if (!XGetWindowAttributes(display, xWindow, &own) || !XGetWindowAttributes(display, own.root, &root)) return;
  int x = own.x, y = own.y;
  ::Window child = 0;
  XTranslateCoordinates(display, xWindow, own.root, 0, 0, &x, &y, &child);
  window_ = window;
  display_ = display;
  root_ = own.root;
  xWindow_ = xWindow;
  known_ = {x, y, own.width, own.height};

  int events = 0, errors = 0, major = 0, minor = 0;
  const bool outputs = XRRQueryExtension(display, &events, &errors) && XRRQueryVersion(display, &major, &minor) &&
                       (major > 1 || (major == 1 && minor >= 3));
  if (outputs) {
    randrEvents_ = events;
    // On the window, not the root: SDL has already selected on the root (outputs plugged in and
    // out), and the X server keeps a client's first selection on a window, ignoring a second one
    // with more in it. RandR tells every window that asked, whichever it is.
    XRRSelectInput(display, xWindow, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    // Looked at once the window listens: a change after this comes as an event. The window
    // opened on the output it covers, or the one its middle lies on; else the primary one.
    const Outputs now = litOutputs(display, own.root);
    const Lit* chosen = nullptr;
    for (const Lit& lit : now.lit)
      if (lit.geometry == known_) chosen = &lit;
    for (const Lit& lit : now.lit)
      if (!chosen && contains(lit.geometry, x + own.width / 2, y + own.height / 2)) chosen = &lit;
    for (const Lit& lit : now.lit)
      if (!chosen && drives(lit, now.primary)) chosen = &lit;
    if (!chosen && !now.lit.empty()) chosen = &now.lit.front();
    if (chosen) output_ = drives(*chosen, now.primary) ? now.primary : chosen->outputs.front();
  } else {
    // Added to what SDL listens for on the root (its properties): a selection of its own would
    // replace SDL's. The root's structure is its size alone; its children's are not asked for.
    XSelectInput(display, own.root, root.your_event_mask | StructureNotifyMask);
    XWindowAttributes now{};
    if (!XGetWindowAttributes(display, own.root, &now)) now = root;
    screen_ = {0, 0, now.width, now.height};
  }
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  follow();
  XFlush(display);
}

std::optional<ScreenFollower::Geometry> ScreenFollower::outputGeometry() {
  if (randrEvents_ < 0) {
    if (screen_.width <= 0 || screen_.height <= 0) return std::nullopt;
    return screen_;
  }
  const Outputs now = litOutputs(static_cast<Display*>(display_), root_);
  // Its own output while that is on; else the primary, else the first still on.
  for (const Lit& lit : now.lit)
    if (output_ != None && drives(lit, output_)) return lit.geometry;
  for (const Lit& lit : now.lit)
    if (now.primary != None && drives(lit, now.primary)) return lit.geometry;
  if (!now.lit.empty()) return now.lit.front().geometry;
  return std::nullopt;  // nothing shows anything: nowhere better to be
}

bool ScreenFollower::windowManager() const {
  // A manager is whoever redirects the root's children's configure requests; the server keeps
  // every client's mask in all_event_masks.
  XWindowAttributes root{};
  if (!XGetWindowAttributes(static_cast<Display*>(display_), static_cast<::Window>(root_), &root)) return true;
  return (root.all_event_masks & SubstructureRedirectMask) != 0;
}

void ScreenFollower::moveResize(const Geometry& to) {
  XMoveResizeWindow(static_cast<Display*>(display_), static_cast<::Window>(xWindow_), to.x, to.y,
                    static_cast<unsigned>(to.width), static_cast<unsigned>(to.height));
}

bool ScreenFollower::follow() {
  pending_ = false;
  // Made windowed since (a desktop's own choice): its geometry is the window manager's.
  if (!fullScreen(window_)) return false;
  const std::optional<Geometry> to = outputGeometry();
  if (to != target_) corrections_ = 0;
  target_ = to;
  if (!to || *to == known_) return false;
  moveResize(*to);
  XFlush(static_cast<Display*>(display_));
  return true;
}

bool ScreenFollower::mendSize() {
  if (!window_ || !fullScreen(window_)) return false;
  int width = 0, height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  if (width == known_.width && height == known_.height) return false;
  // SDL hears of a size only when it changes: the window is changed by a line and back, which SDL
  // reads as two changes, the last one right.
  // (To where the window belongs: the geometry last told may be one that a move of the follower's
  // still on its way replaces, and going back to it would undo that move.)
  Display* display = static_cast<Display*>(display_);
  const Geometry to = target_.value_or(known_);
  XResizeWindow(display, static_cast<::Window>(xWindow_), static_cast<unsigned>(to.width),
                static_cast<unsigned>(to.height + 1));
  moveResize(to);
  XFlush(display);
  return true;
}

bool ScreenFollower::wants(const SDL_Event& event) const {
  if (!window_ || event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  if (randrEvents_ >= 0 && (x.type == randrEvents_ + RRScreenChangeNotify || x.type == randrEvents_ + RRNotify)) {
    return x.xany.window == xWindow_;
  }
  if (x.type == ConfigureNotify) return x.xconfigure.window == root_ || x.xconfigure.window == xWindow_;
  return x.type == MapNotify && x.xmap.window == xWindow_;
}

bool ScreenFollower::handle(const SDL_Event& event) {
  if (!wants(event)) return false;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  bool changed = false;
  if (x.type == ConfigureNotify && x.xconfigure.window == xWindow_) {
    known_ = {x.xconfigure.x, x.xconfigure.y, x.xconfigure.width, x.xconfigure.height};
    // The window went elsewhere than where it belongs (requests of SDL's and the follower's crossed
    // on their way, the last to land an older one): it is asked back, once the run of events is in
    // and no change of the outputs waits to be looked at. Only with no window manager: one that
    // moved it meant to (and a synthetic configure is a manager's answer).
    if (target_ && known_ != *target_ && corrections_ < 3 && !pending_ && !x.xconfigure.send_event &&
        fullScreen(window_) && !SDL_HasEvent(SDL_SYSWMEVENT) && !windowManager()) {
      ++corrections_;
      moveResize(*target_);
      XFlush(static_cast<Display*>(display_));
      changed = true;
    }
  } else if (x.type == ConfigureNotify) {
    if (x.xconfigure.width != screen_.width || x.xconfigure.height != screen_.height) pending_ = true;
    screen_ = {0, 0, x.xconfigure.width, x.xconfigure.height};
  } else if (x.type == MapNotify) {
    changed = mendSize();
  } else {
    pending_ = true;  // RandR: the screen, a CRTC or an output changed
  }
  // One look at the outputs for a run of changes (one xrandr command tells several): a later
  // one still queued looks then.
  if (!pending_ || SDL_HasEvent(SDL_SYSWMEVENT)) return changed;
  return follow() || changed;
}

}  // namespace tavek::ui
