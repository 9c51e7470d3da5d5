#include "ui/focus_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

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
  const std::string& region = horizontal ? to.hScroll : to.vScroll;
  return !region.empty() && region == (horizontal ? from.hScroll : from.vScroll);
}

// Picks the nearest enabled focusable in the direction, as a television remote user expects:
// the candidate must lie beyond the current item's middle in that direction; items lined up with
// the current one win over any item off to the side, however near (the next card of a grid's row
// over a tab pill above it).
const Focusable* nearestInDirection(const std::vector<Focusable>& all, const Focusable& from, RemoteKey key) {
  const Focusable* best = nullptr;
  bool bestLinedUp = false;
  float bestScore = std::numeric_limits<float>::max();
  const Rect a = from.rect;
  for (const auto& c : all) {
    if (!c.enabled || c.id == from.id || !reachable(from, c, key)) continue;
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
    const bool linedUp = overlap > 0;
    const float sideGap = linedUp ? 0 : -overlap;
    const float score = primary + 4 * sideGap + 0.02f * centreOffset;
    if (linedUp > bestLinedUp || (linedUp == bestLinedUp && score < bestScore)) {
      bestLinedUp = linedUp;
      bestScore = score;
      best = &c;
    }
  }
  return best;
}

// Where a move from `from` lands: the nearest item in the direction, unless it enters a group
// that says otherwise (see FocusEntry).
const Focusable* moveTarget(const std::vector<Focusable>& all, const std::vector<FocusEntry>& entries,
                            const Focusable& from, RemoteKey key) {
  const Focusable* nearest = nearestInDirection(all, from, key);
  if (!nearest) return nullptr;
  for (const auto& entry : entries) {
    if (entry.key != key || std::find(entry.from.begin(), entry.from.end(), from.id) == entry.from.end()) continue;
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
      if (!choice && r.queuedMoves.empty()) top.focusScreen = lostScreen;
    }
    bool arrowPressed = false;
    if ((focusTarget || lostScreen) && !choice) {
      // The screen has nothing to focus yet (it is loading): the focus waits for its first
      // item. An arrow meanwhile takes the focus to the layer's own default item instead, and
      // does nothing more: the viewer sees where the focus is before it moves.
      if (r.queuedMoves.empty()) {
        waitingForScreen = true;
      } else {
        r.queuedMoves.erase(r.queuedMoves.begin());
        arrowPressed = true;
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
  if (!r.queuedMoves.empty()) {
    const RemoteKey move = r.queuedMoves.front();
    r.queuedMoves.erase(r.queuedMoves.begin());
    if (current) {
      if (const Focusable* next = moveTarget(r.focusables, r.focusEntries, *current, move)) {
        top.focusedId = next->id;
      }
    }
    r.wantFrame = true;
  }
}

}  // namespace tavek::ui
