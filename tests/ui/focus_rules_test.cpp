// Where one arrow takes the focus over small layouts of items, the frame loop left out.
#include <gtest/gtest.h>

#include <map>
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
      {"up from the other column's top: nothing lined up above it", seriesPage(), "episode-0", RemoteKey::up, ""},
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

TEST(FocusRules, StandInsForAnItemThatWent) {
  auto all = seriesPage();
  all[2].enabled = false;
  all[3].preferred = true;
  EXPECT_EQ(defaultFocusable(all, false)->id, "season-2") << "the preferred item";
  all[3].preferred = false;
  EXPECT_EQ(defaultFocusable(all, false)->id, "pill") << "else the first";
  EXPECT_EQ(nearestInScreen(all, nullptr, {100, 380, 400, 70})->id, "season-2") << "not the disabled one";
}

}  // namespace
}  // namespace tavek::ui
