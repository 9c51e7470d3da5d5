#include "ui/focus_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "ui/runtime_internal.hpp"

namespace tavek::ui {

// Whether a move from `from` may land on `to`: the viewer must see where the focus goes. Across
// the move, `to` shows; along it, it shows or a scroll region that holds both brings it in (the
// next card of a row, partly off screen, or the row below the page's edge). Sideways, a row's
// end is the end: the focus does not jump to a card of another row, nor up to the tab bar.
bool reachable(const Focusable& from, const Focusable& to, RemoteKey key) {
  const Rect& b = to.rect;
  const Rect& c = to.clip;
  const bool showsX = std::min(b.right(), c.right()) > std::max(b.x, c.x);
  const bool showsY = std::min(b.bottom(), c.bottom()) > std::max(b.y, c.y);
  const bool horizontal = key == RemoteKey::left || key == RemoteKey::right;
  if (horizontal && !from.hScroll.empty() && to.hScroll != from.hScroll) return false;
  if (horizontal && from.tab != to.tab) return false;
  if (!(horizontal ? showsY : showsX)) return false;
  if (horizontal ? showsX : showsY) return true;
  // Up and Down, the region holding both may also be the one around `from`'s own (the page
  // around a column brings in its controls above the column).
  if (horizontal) return !to.hScroll.empty() && to.hScroll == from.hScroll;
  return !to.vScroll.empty() && (to.vScroll == from.vScroll || to.vScroll == from.vScrollOuter);
}

namespace {

bool sideways(RemoteKey key) { return key == RemoteKey::left || key == RemoteKey::right; }

// Columns: items in vertical scroll regions of their own that stand side by side in the same
// enclosing region (the seasons and the episodes of a series page).
bool otherColumn(const Focusable& from, const Focusable& to) {
  return !from.vScroll.empty() && !to.vScroll.empty() && from.vScroll != to.vScroll &&
         from.vScrollOuter == to.vScrollOuter;
}

// How well `to` lines up with `from` across a move along `key`: 2 when it spans the middle of
// `from` (what lies straight ahead), 1 when it overlaps it, 0 when it lies off to the side.
int lineUp(const Rect& a, const Rect& b, RemoteKey key) {
  const bool horizontal = sideways(key);
  const float lo = horizontal ? std::max(a.y, b.y) : std::max(a.x, b.x);
  const float hi = horizontal ? std::min(a.bottom(), b.bottom()) : std::min(a.right(), b.right());
  if (hi <= lo) return 0;
  const float middle = horizontal ? a.centre().y : a.centre().x;
  const float start = horizontal ? b.y : b.x;
  const float end = horizontal ? b.bottom() : b.right();
  return start <= middle && middle <= end ? 2 : 1;
}

// Whether a move may land on `to` at all, whatever else lies that way. Sideways, only what is
// on the same line (a row's end or a header's last button is the end; the focus does not drop
// to the line below) or in the next column. Up and Down out of a column's scroll region, what
// lines up with the column, or the tab bar; `pastTheColumn`: with none of those that way, any
// item outside the columns beside it (the page's controls above a column that they do not
// reach over), but never one of those columns: the focus does not jump sideways into one.
bool onTheWay(const Focusable& from, const Focusable& to, RemoteKey key, bool pastTheColumn) {
  if (sideways(key)) return lineUp(from.rect, to.rect, key) > 0 || otherColumn(from, to);
  if (from.vScroll.empty() || to.vScroll == from.vScroll || to.tab) return true;
  if (lineUp(from.rect, to.rect, key) > 0) return true;
  return pastTheColumn && !otherColumn(from, to);
}

// A move into another column lands on the column's entry rather than on the item level with the
// one left: its preferred item (the selected season), else the item focused there last, else
// its first item.
const Focusable* columnEntry(const std::vector<Focusable>& all, const Focusable& from, const Focusable& nearest,
                             const std::map<std::string, std::string>& remembered) {
  const std::string& column = nearest.vScroll;
  const auto inColumn = [&](const Focusable& f) { return f.enabled && f.id != from.id && f.vScroll == column; };
  for (const auto& f : all) {
    if (inColumn(f) && f.preferred) return &f;
  }
  if (auto last = remembered.find(column); last != remembered.end()) {
    for (const auto& f : all) {
      if (inColumn(f) && f.id == last->second) return &f;
    }
  }
  for (const auto& f : all) {
    if (inColumn(f)) return &f;
  }
  return &nearest;
}

// Picks the nearest enabled focusable in the direction, as a television remote user expects:
// the candidate must lie beyond the current item's middle in that direction; items straight
// ahead win over items that only overlap the current one (the first entry under a search field
// over a small button at the far end of the line between them), and those over any item off to
// the side, however near (the next card of a grid's row over a tab pill above it).
const Focusable* nearestOnTheWay(const std::vector<Focusable>& all, const Focusable& from, RemoteKey key,
                                 bool straightAheadFirst, bool pastTheColumn) {
  const Focusable* best = nullptr;
  int bestLine = -1;
  float bestScore = std::numeric_limits<float>::max();
  const Rect a = from.rect;
  for (const auto& c : all) {
    if (!c.enabled || c.id == from.id || !reachable(from, c, key) || !onTheWay(from, c, key, pastTheColumn)) continue;
    const Rect b = c.rect;
    float primary = 0;
    float overlap = 0;
    float centreOffset = 0;
    switch (key) {
      case RemoteKey::right:
        if (b.x < a.x + a.w * 0.5f || b.centre().x <= a.centre().x) continue;
        primary = std::max(0.0f, b.x - a.right());
        overlap = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
        centreOffset = std::fabs(b.centre().y - a.centre().y);
        break;
      case RemoteKey::left:
        if (b.right() > a.x + a.w * 0.5f || b.centre().x >= a.centre().x) continue;
        primary = std::max(0.0f, a.x - b.right());
        overlap = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
        centreOffset = std::fabs(b.centre().y - a.centre().y);
        break;
      case RemoteKey::down:
        if (b.y < a.y + a.h * 0.5f || b.centre().y <= a.centre().y) continue;
        primary = std::max(0.0f, b.y - a.bottom());
        overlap = std::min(a.right(), b.right()) - std::max(a.x, b.x);
        centreOffset = std::fabs(b.centre().x - a.centre().x);
        break;
      case RemoteKey::up:
        if (b.bottom() > a.y + a.h * 0.5f || b.centre().y >= a.centre().y) continue;
        primary = std::max(0.0f, a.y - b.bottom());
        overlap = std::min(a.right(), b.right()) - std::max(a.x, b.x);
        centreOffset = std::fabs(b.centre().x - a.centre().x);
        break;
      default:
        return nullptr;
    }
    const int line = straightAheadFirst ? lineUp(a, b, key) : std::min(lineUp(a, b, key), 1);
    const float sideGap = line > 0 ? 0 : -overlap;
    const float score = primary + 4 * sideGap + 0.02f * centreOffset;
    if (line > bestLine || (line == bestLine && score < bestScore)) {
      bestLine = line;
      bestScore = score;
      best = &c;
    }
  }
  return best;
}

}  // namespace

const Focusable* nearestInDirection(const std::vector<Focusable>& all, const Focusable& from, RemoteKey key,
                                    bool straightAheadFirst) {
  if (const Focusable* near = nearestOnTheWay(all, from, key, straightAheadFirst, false)) return near;
  // Up or Down out of a column with nothing on its way: it goes nowhere only when nothing at
  // all lies that way outside the columns beside it.
  if (sideways(key) || from.vScroll.empty()) return nullptr;
  return nearestOnTheWay(all, from, key, straightAheadFirst, true);
}

// Where a move from `from` lands: the nearest item in the direction, unless it enters a group
// that says otherwise (see FocusEntry) or another column (see columnEntry).
const Focusable* moveTarget(const std::vector<Focusable>& all, const std::vector<FocusEntry>& entries,
                            const Focusable& from, RemoteKey key, const std::map<std::string, std::string>& remembered) {
  const Focusable* nearest = nearestInDirection(all, from, key);
  if (!nearest) return nullptr;
  for (const auto& entry : entries) {
    if (entry.key != key || std::find(entry.from.begin(), entry.from.end(), from.id) == entry.from.end()) continue;
    // The group is entered at the row lying nearest (the first row under the tab bar), whether or
    // not an item of it lies straight ahead.
    nearest = nearestInDirection(all, from, key, false);
    if (nearest->id.rfind(entry.into, 0) != 0) return nearest;
    const auto usable = [&](const Focusable& f) { return f.enabled && f.id != from.id && reachable(from, f, key); };
    for (const auto& f : all) {
      if (f.id == entry.remembered && usable(f)) return &f;
    }
    // The row's first item: the leftmost one beside the nearest (same group, same top edge).
    const std::string parent = nearest->id.substr(0, nearest->id.rfind('/') + 1);
    const Focusable* first = nearest;
    for (const auto& f : all) {
      if (usable(f) && f.id.rfind(parent, 0) == 0 && f.id.find('/', parent.size()) == std::string::npos &&
          std::fabs(f.rect.y - nearest->rect.y) < 1 && f.rect.x < first->rect.x) {
        first = &f;
      }
    }
    return first;
  }
  if (sideways(key) && otherColumn(from, *nearest)) return columnEntry(all, from, *nearest, remembered);
  return nearest;
}

const Focusable* findFocusable(const std::vector<Focusable>& all, const std::string& id) {
  for (const auto& f : all) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

const Focusable* defaultFocusable(const std::vector<Focusable>& all, bool inFocusScreenOnly) {
  const Focusable* first = nullptr;
  for (const auto& f : all) {
    if (!f.enabled || (inFocusScreenOnly && !f.inFocusScreen)) continue;
    if (f.preferred) return &f;
    if (!first) first = &f;
  }
  return first;
}

const Focusable* nearestInScreen(const std::vector<Focusable>& all, const Screen* screen, const Rect& place) {
  const Focusable* choice = nullptr;
  float best = std::numeric_limits<float>::max();
  for (const auto& f : all) {
    if (!f.enabled || f.screen != screen) continue;
    const float dx = f.rect.centre().x - place.centre().x;
    const float dy = f.rect.centre().y - place.centre().y;
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      choice = &f;
    }
  }
  return choice;
}

bool hiddenUnder(const Focusable& item, const Rect& area) {
  const Rect& b = item.rect;
  const Rect& c = item.clip;
  const float left = std::max(b.x, c.x), top = std::max(b.y, c.y);
  const float right = std::min(b.right(), c.right()), bottom = std::min(b.bottom(), c.bottom());
  if (right <= left || bottom <= top) return false;  // nothing of it shows anyway: not this fill's
  return left >= area.x && top >= area.y && right <= area.right() && bottom <= area.bottom();
}

void Runtime::Impl::coverDrawnItems(const Rect& area) {
  if (!drawingTop) return;  // only the top layer's items take the focus
  std::set<std::string> hidden;
  std::vector<Focusable> shown;
  std::vector<std::size_t> removedBefore;  // at each old index, how many went before it
  std::size_t removed = 0;
  for (const Focusable& f : focusables) {
    removedBefore.push_back(removed);
    if (hiddenUnder(f, area)) {
      hidden.insert(f.id);
      ++removed;
    } else {
      shown.push_back(f);
    }
  }
  const auto shift = [&](std::size_t& index) {
    index = index < removedBefore.size() ? index - removedBefore[index] : shown.size();
  };
  if (!hidden.empty()) {
    // The scroll areas still open count their items from an index into the list, and so do the
    // covers before this one.
    for (ScrollFrame& frame : scrolls) shift(frame.firstFocusable);
    for (Cover& cover : covers) shift(cover.over);
  }
  covers.push_back({area, shown.size()});
  if (hidden.empty()) return;
  focusables.swap(shown);
  hiddenNow.insert(hidden.begin(), hidden.end());
  for (Element& e : building) {
    if (e.layer != drawingLayer || !hidden.count(e.id)) continue;
    e.focusable = false;
    e.focused = false;
  }
  // A focus resting on a hidden item (the layer's preferred tab, taken as it was drawn) goes into
  // the screen that covers it, to its preferred or first item: none of the hidden ones is given
  // back later, as the viewer never chose to leave it.
  Layer& layer = layers.back();
  if (hidden.count(layer.focusedId)) layer.focusedId.clear();
  if (hidden.count(layer.lostFocus)) layer.lostFocus.clear();
  if (hidden.count(layer.requestedFocus)) layer.requestedFocus.clear();
}

const Focusable* Runtime::Impl::itemAt(Vec2 at) const {
  for (std::size_t i = focusables.size(); i-- > 0;) {
    const Focusable& item = focusables[i];
    if (!item.rect.contains(at) || !item.seen.contains(at)) continue;
    // (A background over this item lies over every item drawn before it too.)
    const bool covered =
        std::any_of(covers.begin(), covers.end(), [&](const Cover& c) { return c.over > i && c.area.contains(at); });
    return covered ? nullptr : &item;
  }
  return nullptr;
}

void Runtime::Impl::resolveFocus(const ScreenPtr& focusTarget) {
  Runtime::Impl& r = *this;
  // Focus of the top layer: keep it when its item is still there, else the nearest item of its
  // screen, else the preferred or first item.
  Layer& top = r.layers.back();
  if (!top.requestedFocus.empty()) {
    if (const Focusable* f = findFocusable(r.focusables, top.requestedFocus); f && f->enabled) {
      if (top.focusedId != f->id) r.wantFrame = true;
      top.focusedId = f->id;
    }
    top.requestedFocus.clear();
  }
  // An item that lost the focus takes it back once it is there again, unless the focus moved
  // off the item that stood in for it.
  if (!top.lostFocus.empty()) {
    const Focusable* lost = findFocusable(r.focusables, top.lostFocus);
    if (top.focusedId != top.lostFocusStandIn) {
      top.lostFocus.clear();
    } else if (lost && lost->enabled) {
      if (top.focusedId != lost->id) r.wantFrame = true;
      top.focusedId = lost->id;
      top.lostFocus.clear();
    }
  }
  const Focusable* current = findFocusable(r.focusables, top.focusedId);
  bool waitingForScreen = false;
  if (!current || !current->enabled) {
    const std::string lostId = top.focusedId;
    const Focusable* choice = focusTarget ? defaultFocusable(r.focusables, true) : nullptr;
    // An item that went (or was disabled) while its screen stays: the focus stays in that screen,
    // on the item nearest to it, rather than leaving for the tab bar or the layer's first item;
    // with nothing there to focus (the screen reloads), it waits for the screen's items.
    ScreenPtr lostScreen = !focusTarget && !lostId.empty() ? top.focusedScreen.lock() : nullptr;
    if (lostScreen && !r.visibleNow.count(lostScreen.get())) lostScreen.reset();
    if (lostScreen) {
      choice = nearestInScreen(r.focusables, lostScreen.get(), top.focusedRect);
      if (!choice && !r.pendingMove) top.focusScreen = lostScreen;
    }
    bool arrowPressed = false;
    if ((focusTarget || lostScreen) && !choice) {
      // The screen has nothing to focus yet (it is loading): the focus waits for its first
      // item. An arrow meanwhile takes the focus to the layer's own default item instead, and
      // does nothing more: the viewer sees where the focus is before it moves. With no such
      // item the viewer could see (the screen covers all else the layer drew), the arrow does
      // nothing at all and the focus goes on waiting for the screen.
      if (!r.pendingMove) {
        waitingForScreen = true;
      } else {
        r.pendingMove.reset();
        if (defaultFocusable(r.focusables, false)) arrowPressed = true;
        else waitingForScreen = true;
      }
    }
    if (!choice && !waitingForScreen) choice = defaultFocusable(r.focusables, false);
    const std::string next = choice ? choice->id : std::string();
    if (next != top.focusedId) r.wantFrame = true;
    // The first item lost is the one given back (a stand-in may go in turn); an arrow pressed
    // meanwhile was the viewer's choice.
    if (arrowPressed) {
      top.lostFocus.clear();
    } else if (!lostId.empty() && top.lostFocus.empty()) {
      top.lostFocus = lostId;
    }
    top.lostFocusStandIn = next;
    top.focusedId = next;
    current = choice;
  }
  if (!waitingForScreen) top.focusScreen.reset();
  if (r.pendingMove) r.moveFocus();
}

void Runtime::Impl::moveFocus() {
  Layer& top = layers.back();
  // The move is chosen among the items where they stand once the scroll regions come to rest, as
  // the viewer pressing the same arrows one at a time sees them: not where a glide still under
  // way drew them (a row above drawn out of sight would be skipped).
  std::vector<Focusable> atRest = focusables;
  for (Focusable& f : atRest) {
    f.rect = f.restRect;
    f.clip = f.restClip;
  }
  const Focusable* current = findFocusable(atRest, top.focusedId);
  if (current && current->enabled) {
    if (const Focusable* next = moveTarget(atRest, focusEntries, *current, *pendingMove, top.columnFocus)) {
      top.focusedId = next->id;
    }
  }
  pendingMove.reset();
  wantFrame = true;
  focusMoved = true;
}

}  // namespace tavek::ui
