#pragma once
// The rules of the remote: where an arrow takes the focus among the items a frame drew, and
// which item has the focus when its own went. The frame loop gathers the items and applies what
// these decide; the rules themselves need nothing but the items' places.
#include <map>
#include <string>
#include <vector>

#include "ui/core.hpp"
#include "ui/runtime.hpp"

namespace tavek::ui {

struct Focusable {
  std::string id;
  Rect rect;
  bool enabled = true;
  bool preferred = false;
  Rect clip;            // what of the display its regions let show
  // What of the display the viewer sees of it: its clip, less the lines its scroll regions leave
  // out whole (an edge that cuts a row hides all of it). The pointer takes it only there.
  Rect seen;
  // Where it stands, and what its regions let show of it, once every scroll region it lies in
  // has come to rest: an arrow chooses by these, so that a row a glide has not brought in yet
  // counts where the viewer will see it (the same as rect and clip while nothing glides).
  Rect restRect;
  Rect restClip;
  std::string hScroll;  // the innermost horizontal and vertical scroll regions it lies in
  std::string vScroll;
  std::string vScrollOuter;  // the vertical region that encloses `vScroll`, if any
  Screen* screen = nullptr;    // the innermost screen it is drawn in
  bool inFocusScreen = false;  // drawn inside the screen the layer's focus is to go into
  // A tab of the tab bar: Left and Right move along the bar, and nothing else reaches it sideways
  // (only Up from a screen's top, or Back).
  bool tab = false;
};

// A move that enters a group of items from outside (down from the tab bar into the tab's screen)
// lands on the group's item focused last, or on the first item of the row that the nearest item
// is in, rather than on whichever item happens to be nearest.
struct FocusEntry {
  std::vector<std::string> from;
  RemoteKey key = RemoteKey::down;
  std::string into;        // the group's id prefix
  std::string remembered;  // its item focused last, if any
};

// Whether a move from `from` may land on `to`: the viewer must see where the focus goes.
bool reachable(const Focusable& from, const Focusable& to, RemoteKey key);

// The nearest enabled item in the direction of `key`, or none. `straightAheadFirst`: an item that
// spans the middle of `from` across the move wins over a nearer one that only overlaps it. Up or
// Down out of a column with nothing lined up that way: the nearest item outside the columns
// beside it; none only when nothing at all lies that way outside them.
const Focusable* nearestInDirection(const std::vector<Focusable>& all, const Focusable& from, RemoteKey key,
                                    bool straightAheadFirst = true);

// Where a move from `from` lands (none: the focus stays). `remembered`: the item focused last in
// each vertical scroll region, by the region's id.
const Focusable* moveTarget(const std::vector<Focusable>& all, const std::vector<FocusEntry>& entries,
                            const Focusable& from, RemoteKey key,
                            const std::map<std::string, std::string>& remembered = {});

const Focusable* findFocusable(const std::vector<Focusable>& all, const std::string& id);

// The preferred item, else the first, of the enabled ones (of those inside the focus screen
// only, when asked).
const Focusable* defaultFocusable(const std::vector<Focusable>& all, bool inFocusScreenOnly);

// Whether an opaque fill of `area` hides `item`: all that its regions let show of it lies inside.
bool hiddenUnder(const Focusable& item, const Rect& area);

// The enabled item of `screen` whose middle is nearest to the middle of `place`.
const Focusable* nearestInScreen(const std::vector<Focusable>& all, const Screen* screen, const Rect& place);

}  // namespace tavek::ui
