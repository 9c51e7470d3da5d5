#pragma once
// What happens when the X server goes away under the window. Xlib's own answer is exit() from
// the thread that noticed, which runs the static destructors while the other threads still use
// them; instead the program ends in order, and within a bound: one line "<title>: the connection
// to the display was lost; stopping", `onLost` (cancel and join the workers, flush the stores) on
// that thread, which never returns to the loop, then status 1. When `onLost` has not finished
// within kDisplayLostGrace (a task that does not stop), it is given up: `finishWrites` (the
// stores' pending writes) gets its own limit, then the process ends with status 1 all the same
// (platform::endProcessWithin).
//
// Another thread whose X call was under way meets the broken connection too. Xlib gives it no way
// back, so it waits there for that end; it never keeps the program past the bounds above, and it
// never holds up the joins for longer than the grace.
//
// A request the display refuses (an X error: a copy of a rectangle measured for a size the window
// no longer has, say) ends nothing while the window exists: Xlib's own answer would be exit(). It
// is noted for the loop (`takeRefusedRequest`), which draws the next frame whole, and the console
// says so (as the loop takes it) once for each kind of request, by the request's name alone (by
// its numbers, one Xlib has no name for), never by anything else the display sent. A refusal that
// comes back on every frame owes those whole frames once (WindowApp), not after each.
//
// A window another program destroyed leaves nothing to show and nothing that takes keys: the
// display says so by a refusal whose resource is the window (BadWindow, BadDrawable, GLX's own for
// a drawable), or by its DestroyNotify. The handler may make no X call, so it only notes it; the
// loop then ends the program as a lost display does, with a line of its own
// (`endForGoneWindow`).
#include <chrono>
#include <functional>
#include <string>

#include "platform/console.hpp"

struct SDL_Window;
struct SDL_SysWMmsg;

namespace tavek::ui {

inline constexpr std::chrono::milliseconds kDisplayLostGrace{1500};

// One window at a time. Called before the first X call (a display lost while the window opens
// ends the same way), and again once the window exists: that puts the handler back in force
// should the window library have set its own meanwhile.
void watchDisplay(platform::console::Words title, std::function<void()> onLost,
                  std::function<void()> finishWrites = {});
void unwatchDisplay();  // puts the handler before it back
// The connection to the display broke: nothing may touch it any more (waking the loop through it
// included), since every call on it would meet the error again.
bool displayLost();
// The display refused a request since the last call (any thread; the loop asks once a frame).
// The console's line for a kind refused for the first time is written here, unless the window is
// gone by then.
bool takeRefusedRequest();

// Tavek's own window, once it exists, whose loss ends the program; also lets the window system's
// own events through to the loop, where its DestroyNotify comes. None (nullptr) before the
// program destroys its window itself.
void watchWindow(SDL_Window* window);
// One of the window system's own events (SDL_SYSWMEVENT) as the loop reads it.
void noteWindowEvent(const SDL_SysWMmsg& message);
// Whether the watch needs that event (the window's DestroyNotify): the others are dropped before
// they reach the loop's queue.
bool windowEventMatters(const SDL_SysWMmsg& message);
// The window is gone (any thread noted it; the loop asks after its events and its frames).
bool windowGone();
// From the loop: ends the program as a lost display does, with the line "<title>: another program
// closed its window; stopping", and never returns.
[[noreturn]] void endForGoneWindow();

}  // namespace tavek::ui
