// Where one arrow takes the focus over small layouts of items, the frame loop left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ui/focus_rules.hpp"

namespace tavek::ui {
namespace {

constexpr Rect kDisplay{0, 0, 1920, 1080};

Focusable item(std::string id, Rect rect, std::string vScroll = {}, std::string vScrollOuter = {}) {
  Focusable f;
  f.id = std::move(id);
  f.rect = rect;
  f.clip = kDisplay;
  f.vScroll = std::move(vScroll);
  f.vScrollOuter = std::move(vScrollOuter);
  return f;
}

// A search field over a history: a header line with a small "clear" button at its far right,
// then entries with their delete controls beside them (the entries scroll).
std::vector<Focusable> searchWithHistory() {
  return {item("field", {100, 100, 1200, 80}),
          item("clear", {1126, 200, 140, 60}),
          item("entry-1", {100, 280, 1100, 90}, "history"),
          item("delete-1", {1216, 290, 70, 70}, "history"),
          item("entry-2", {100, 380, 1100, 90}, "history"),
          item("delete-2", {1216, 390, 70, 70}, "history")};
}

// A page with a row of pills over two columns side by side, each its own scroll region inside
// the page: the seasons (under a heading, so lower) and the episodes.
std::vector<Focusable> seriesPage() {
  std::vector<Focusable> all = {item("pill", {80, 100, 120, 40}, "page")};
  for (int i = 0; i < 4; ++i)
    all.push_back(item("season-" + std::to_string(i), {100, 260.0f + 90 * i, 400, 70}, "seasons", "page"));
  for (int i = 0; i < 3; ++i)
    all.push_back(item("episode-" + std::to_string(i), {560, 180.0f + 110 * i, 600, 90}, "episodes", "page"));
  return all;
}

std::vector<Focusable> tabsOverRow() {
  std::vector<Focusable> all = {item("tab-a", {700, 20, 200, 76}), item("tab-b", {920, 20, 200, 76})};
  all[0].tab = all[1].tab = true;
  for (int i = 0; i < 3; ++i) {
    Focusable card = item("card-" + std::to_string(i), {100.0f + 320 * i, 200, 300, 400}, "page");
    card.hScroll = "row";
    all.push_back(card);
  }
  return all;
}

TEST(FocusRules, OneArrowFromAnItem) {
  struct Case {
    const char* name;
    std::vector<Focusable> layout;
    std::string from;
    RemoteKey key;
    std::string lands;  // empty: the focus stays
    std::map<std::string, std::string> remembered = {};
  };
  auto withPreferred = [](std::vector<Focusable> all, const std::string& id) {
    for (auto& f : all)
      if (f.id == id) f.preferred = true;
    return all;
  };
  const std::vector<Case> cases = {
      {"down from the field: the entry under its middle, not the nearer clear button", searchWithHistory(), "field",
       RemoteKey::down, "entry-1"},
      {"up from the first entry: back to the field", searchWithHistory(), "entry-1", RemoteKey::up, "field"},
      {"up from a delete control: the clear button above it", searchWithHistory(), "delete-1", RemoteKey::up, "clear"},
      {"right on the clear button: nothing on its line", searchWithHistory(), "clear", RemoteKey::right, ""},
      {"left on the clear button: nothing on its line", searchWithHistory(), "clear", RemoteKey::left, ""},
      {"right from an entry: its delete control", searchWithHistory(), "entry-2", RemoteKey::right, "delete-2"},
      {"right from a lower season: the first episode", seriesPage(), "season-2", RemoteKey::right, "episode-0"},
      {"right into a column: the item focused there last", seriesPage(), "season-0", RemoteKey::right, "episode-2",
       {{"episodes", "episode-2"}}},
      {"left into a column: its preferred item", withPreferred(seriesPage(), "season-1"), "episode-0",
       RemoteKey::left, "season-1", {{"seasons", "season-3"}}},
      {"down at a column's end", seriesPage(), "episode-2", RemoteKey::down, ""},
      {"down at the other column's end", seriesPage(), "season-3", RemoteKey::down, ""},
      {"down along a column", seriesPage(), "season-1", RemoteKey::down, "season-2"},
      {"up from a column's top: the pill lined up above it", seriesPage(), "season-0", RemoteKey::up, "pill"},
      {"up from the other column's top: the pill off to the side above it", seriesPage(), "episode-0", RemoteKey::up,
       "pill"},
      {"right along a row", tabsOverRow(), "card-0", RemoteKey::right, "card-1"},
      {"the row's end is the end, the bar is not beside it", tabsOverRow(), "card-2", RemoteKey::right, ""},
      {"up from the page's top reaches the bar", tabsOverRow(), "card-2", RemoteKey::up, "tab-a"},
      {"sideways along the bar", tabsOverRow(), "tab-a", RemoteKey::right, "tab-b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Focusable* from = findFocusable(c.layout, c.from);
    ASSERT_TRUE(from);
    const Focusable* to = moveTarget(c.layout, {}, *from, c.key, c.remembered);
    EXPECT_EQ(to ? to->id : std::string(), c.lands);
  }
}

// Down from the bar into a tab's screen lands where the viewer left it, else at its row's start.
TEST(FocusRules, EnteringATabsScreenFromTheBar) {
  const auto all = tabsOverRow();
  const Focusable* tab = findFocusable(all, "tab-b");
  FocusEntry entry{{"tab-a", "tab-b"}, RemoteKey::down, "card-", ""};
  EXPECT_EQ(moveTarget(all, {entry}, *tab, RemoteKey::down)->id, "card-0");
  entry.remembered = "card-2";
  EXPECT_EQ(moveTarget(all, {entry}, *tab, RemoteKey::down)->id, "card-2");

  // The first row only brushes the tab; a card of the row below lies straight under it.
  auto rows = tabsOverRow();
  rows[1].rect.x = 960;
  Focusable below = item("card-9", {1000, 700, 300, 400}, "page");
  below.hScroll = "row-2";
  rows.push_back(below);
  entry.remembered.clear();
  EXPECT_EQ(moveTarget(rows, {entry}, rows[1], RemoteKey::down)->id, "card-0") << "the first row's start";
}

Rect intersection(const Rect& a, const Rect& b) {
  const float x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  return {x, y, std::max(0.0f, std::min(a.right(), b.right()) - x), std::max(0.0f, std::min(a.bottom(), b.bottom()) - y)};
}

// Series pages as the remote meets them: a row of genre pills (none, or a few of any width)
// over a column of seasons and a column of episodes (of any lengths, either empty, each maybe
// scrolled), the page maybe scrolled so that the pills are above the display, sometimes a
// control under the columns, sometimes a tab bar above the page.
std::vector<Focusable> generatedSeriesPage(std::mt19937& random) {
  const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  const auto count = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::vector<Focusable> all;
  const bool tabBar = count(0, 2) == 0;
  if (tabBar) {
    for (int i = 0; i < 3; ++i) {
      all.push_back(item("tab-" + std::to_string(i), {700.0f + 220 * i, 20, 200, 76}));
      all.back().tab = true;
    }
  }
  const Rect page = tabBar ? Rect{0, 110, 1920, 970} : kDisplay;
  const float scrolled = count(0, 1) ? 0 : uniform(0, 500);
  const int pills = count(0, 5);
  const float pillsY = 300 - scrolled;
  float x = 80;
  for (int i = 0; i < pills; ++i) {
    const float w = uniform(60, 260);
    all.push_back(item("pill-" + std::to_string(i), {x, pillsY, w, 40}, "page"));
    all.back().hScroll = "genres";
    all.back().clip = intersection(page, {80, pillsY - 10, 1760, 60});
    x += w + 16;
  }
  const float top = (pills ? 380 : 300) - scrolled;
  const auto column = [&](const std::string& name, Rect viewport, int rows, float rowX, float gap, bool fixedWidth) {
    float y = viewport.y - (count(0, 2) ? 0 : uniform(0, 200));
    for (int i = 0; i < rows; ++i) {
      const float h = uniform(60, 110);
      const float w = fixedWidth ? viewport.w - 40 : uniform(200, viewport.w - 8);
      all.push_back(item(name + "-" + std::to_string(i), {rowX, y, w, h}, name + "s", "page"));
      all.back().clip = intersection(page, viewport);
      y += h + gap;
    }
  };
  const int seasons = count(0, 6);
  column("season", {84, top + 56, 242, 536}, seasons, 104, 10, true);
  if (seasons > 0 && count(0, 1)) all[all.size() - seasons + count(0, seasons - 1)].preferred = true;
  column("episode", {354, top + 8, 392, 584}, count(0, 8), 358, 15, false);
  if (count(0, 3) == 0) all.push_back(item("footer", {uniform(80, 1500), top + 650, 200, 60}, "page"));
  for (auto& f : all) f.clip = intersection(f.clip, kDisplay);
  return all;
}

bool isColumnBeside(const Focusable& from, const Focusable& to) {
  return !from.vScroll.empty() && !to.vScroll.empty() && from.vScroll != to.vScroll &&
         from.vScrollOuter == to.vScrollOuter;
}

// Past the middle of `from` in the direction of `key`.
bool liesThatWay(const Focusable& from, const Focusable& to, RemoteKey key) {
  const Rect& a = from.rect;
  const Rect& b = to.rect;
  switch (key) {
    case RemoteKey::up: return b.bottom() <= a.y + a.h / 2 && b.centre().y < a.centre().y;
    case RemoteKey::down: return b.y >= a.y + a.h / 2 && b.centre().y > a.centre().y;
    case RemoteKey::left: return b.right() <= a.x + a.w / 2 && b.centre().x < a.centre().x;
    default: return b.x >= a.x + a.w / 2 && b.centre().x > a.centre().x;
  }
}

// Up or Down: whether the viewer sees `to`, or the page brings it in as it scrolls (the region it
// lies in holds `from` too, in a column of it or not).
bool inSightUpOrDown(const Focusable& from, const Focusable& to) {
  const Rect shown = intersection(to.rect, to.clip);
  if (shown.w <= 0) return false;
  if (shown.h > 0) return true;
  return !to.vScroll.empty() && (to.vScroll == from.vScroll || to.vScroll == from.vScrollOuter);
}

std::string prefix(const std::string& id) { return id.substr(0, id.find('-')); }

// Over many generated pages, one press from every item in every direction. Up and Down move
// whenever an item the viewer sees (or whose region brings it in) lies that way outside the
// columns beside the one pressed in, and never land in such a column; Left and Right move along
// the pill row and stop at its ends, go from one column into the other at its entry (the
// selected season, else the first row), and never cross between the tab bar and the page.
TEST(FocusRules, EveryPressWithSomethingThatWayMovesOverGeneratedSeriesPages) {
  std::mt19937 random(20261215);
  int presses = 0, moves = 0;
  for (int layout = 0; layout < 400; ++layout) {
    const std::vector<Focusable> all = generatedSeriesPage(random);
    for (const Focusable& from : all) {
      // The focused item is always scrolled into sight.
      if (intersection(from.rect, from.clip) != from.rect) continue;
      for (const RemoteKey key : {RemoteKey::up, RemoteKey::down, RemoteKey::left, RemoteKey::right}) {
        SCOPED_TRACE("layout " + std::to_string(layout) + ", from " + from.id + ", key " +
                     std::to_string(static_cast<int>(key)));
        const Focusable* to = moveTarget(all, {}, from, key);
        ++presses;
        if (to) ++moves;
        if (to) {
          EXPECT_TRUE(liesThatWay(from, *to, key)) << to->id;
          EXPECT_TRUE(!to->tab || from.tab || key == RemoteKey::up) << "only Up reaches the bar: " << to->id;
        }
        if (key == RemoteKey::up || key == RemoteKey::down) {
          const bool somethingThatWay = std::any_of(all.begin(), all.end(), [&](const Focusable& c) {
            return c.id != from.id && liesThatWay(from, c, key) && inSightUpOrDown(from, c) && !isColumnBeside(from, c);
          });
          EXPECT_EQ(to != nullptr, somethingThatWay) << (to ? to->id : "stays");
          EXPECT_TRUE(!to || inSightUpOrDown(from, *to)) << to->id;
          EXPECT_FALSE(to && isColumnBeside(from, *to)) << to->id;
          continue;
        }
        // Sideways: the next pill of the row, the other column's entry, or nothing.
        const int step = key == RemoteKey::right ? 1 : -1;
        std::string expected;
        const std::string kind = prefix(from.id);
        if (kind == "pill" || kind == "tab") {
          const auto next = findFocusable(all, kind + "-" + std::to_string(std::stoi(from.id.substr(kind.size() + 1)) + step));
          if (next && reachable(from, *next, key)) expected = next->id;
        } else if ((kind == "season" && step > 0) || (kind == "episode" && step < 0)) {
          const std::string other = kind == "season" ? "episode" : "season";
          const bool shows = std::any_of(all.begin(), all.end(), [&](const Focusable& c) {
            return prefix(c.id) == other && reachable(from, c, key);
          });
          const auto preferred = std::find_if(all.begin(), all.end(), [&](const Focusable& c) {
            return prefix(c.id) == other && c.preferred;
          });
          if (shows) expected = preferred != all.end() ? preferred->id : other + "-0";
        }
        EXPECT_EQ(to ? to->id : std::string(), expected);
      }
    }
  }
  EXPECT_GT(moves, presses / 4) << "the pages give the arrows somewhere to go";
}

TEST(FocusRules, StandInsForAnItemThatWent) {
  auto all = seriesPage();
  all[2].enabled = false;
  all[3].preferred = true;
  EXPECT_EQ(defaultFocusable(all, false)->id, "season-2") << "the preferred item";
  all[3].preferred = false;
  EXPECT_EQ(defaultFocusable(all, false)->id, "pill") << "else the first";
  EXPECT_EQ(nearestInScreen(all, nullptr, {100, 380, 400, 70})->id, "season-2") << "not the disabled one";
}

// What an opaque fill hides: an item whose every shown point lies under it. What shows of an
// item is what its regions let show, so a card clipped by its row counts by its visible part.
TEST(FocusRules, WhatAFillHides) {
  struct Case {
    const char* name;
    Rect rect;
    Rect clip;
    Rect fill;
    bool hidden;
  };
  const Case cases[] = {
      {"the tab bar under a whole-display page", {700, 60, 200, 76}, kDisplay, kDisplay, true},
      {"an item reaching past the fill", {100, 100, 400, 100}, kDisplay, {0, 150, 1920, 930}, false},
      {"an item beside the fill", {100, 100, 400, 100}, kDisplay, {0, 300, 1920, 780}, false},
      {"a card whose shown part lies under the fill", {-100, 400, 288, 162}, {0, 0, 1920, 1080},
       {0, 300, 1920, 780}, true},
      {"an item with nothing shown", {100, 100, 100, 100}, {500, 500, 100, 100}, kDisplay, false},
      {"an item exactly the fill's size", {0, 0, 1920, 1080}, kDisplay, kDisplay, true},
  };
  for (const Case& c : cases) {
    Focusable f = item("f", c.rect);
    f.clip = c.clip;
    EXPECT_EQ(hiddenUnder(f, c.fill), c.hidden) << c.name;
  }
}

}  // namespace
}  // namespace tavek::ui
