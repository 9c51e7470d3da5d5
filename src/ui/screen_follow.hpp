#pragma once
// A full-screen window covers the output it opened on, and follows it. With no window manager (a
// television box) nothing else fits the window when the screen around it changes (a television
// switched to another mode, a second screen plugged in beside it, the framebuffer made larger):
// SDL keeps the sizes it read when it started, and the window would stay at the old size, cropped
// or with a band of nothing beside it.
//
// The follower listens for the display's own changes: RandR tells whoever listens on the root of
// a change of the screen, of a CRTC or of an output. Only then does it ask the display where the
// outputs are now (never on a frame), and the window is given the geometry of its output: the one
// it opened on, or while that one is off, the primary output (else the first one still on). SDL
// reports that as any other change of the window's size, and the loop draws the current state
// whole at it. A server without RandR's outputs has one screen: the root's size is followed then.
//
// SDL also applies a size of its own when the window is mapped again (another program unmapped
// and mapped it): the size it read at start, which the window no longer has. The window keeps its
// geometry, but SDL would lay out and draw for the old one; SDL is then told the window's real
// size again.
//
// A windowed program and one on another video driver are left alone; so is a window made
// windowed since. Under a window manager the window's geometry is the manager's to give: the
// follower's geometry is only asked for.
#include <optional>

union SDL_Event;
struct SDL_Window;

namespace tavek::ui {

class ScreenFollower {
 public:
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
  };

  // Starts listening, for a window made full screen on X (nothing otherwise), and fits the window
  // to its output at once (a mode changed while the program started, after SDL read the sizes).
  void start(SDL_Window* window);
  // True when `event` changed the window's geometry or SDL's idea of its size: the window was asked
  // to change. Asks the display for the outputs once for a run of such events.
  bool handle(const SDL_Event& event);
  // Whether `event` is one the follower needs (the display's changes, its own window's geometry
  // and mapping); on the loop's thread, from SDL's event filter.
  bool wants(const SDL_Event& event) const;
  // After one of SDL's window events: SDL applies the size it read at start when the window is
  // mapped again, with the map or a moment after it (shown, restored, focused). Where SDL's size
  // then differs from the window's, SDL is told the real one. True when it was.
  bool mendSize();

 private:
  std::optional<Geometry> outputGeometry();  // where the window belongs now; nothing: no output on
  bool follow();                             // asks the display, fits the window where it differs
  void moveResize(const Geometry& to);
  bool windowManager() const;  // one runs on the display (it asks the display)
  SDL_Window* window_ = nullptr;  // null: not following
  void* display_ = nullptr;       // SDL's own connection
  unsigned long root_ = 0, xWindow_ = 0;
  unsigned long output_ = 0;  // RandR's output the window opened on; 0: no RandR outputs
  int randrEvents_ = -1;      // RandR's first event number; -1: none
  bool pending_ = false;      // a change was told and not yet looked at
  Geometry screen_;           // the root's size as last told (servers without RandR's outputs)
  Geometry known_;            // the window's geometry as the display last told it
  // Where the window belongs, as last looked at; and how often a geometry told since, unlike it,
  // was answered by asking for it again (at most three times for one place it belongs).
  std::optional<Geometry> target_;
  int corrections_ = 0;
};

}  // namespace tavek::ui
