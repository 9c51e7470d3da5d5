// Where the remote's arrows take the focus: only to what the viewer can see, down from the tab
// bar onto the row where the viewer left it, and a tab chosen in code stays chosen; where the
// focus goes when a screen is pushed or popped and when a cover closes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/card_style.hpp"
#include "ui/harness.hpp"
#include "ui/presentation.hpp"
#include "ui/widgets.hpp"

namespace tavek::ui {
namespace {

// A home-like page: titled rows of cards in a vertical scroll; row r has counts[r] cards, each
// labelled "r:i".
void homeRows(const std::vector<int>& counts) {
  beginScroll("page", Axis::vertical);
  for (std::size_t row = 0; row < counts.size(); ++row) {
    IdScope scope("r" + std::to_string(row));
    text("Row " + std::to_string(row), TextOptions(TextStyle::title3));
    lazyRow("cards", counts[row], {288, 162}, {}, [&](int i) {
      cardButton({}, {288, 162}, {}, {true, false, Role::card, std::to_string(row) + ":" + std::to_string(i)});
    });
  }
  endScroll();
}

TEST(Focus, RightAtTheEndOfARowStaysPutInsteadOfJumpingToAnotherRow) {
  Harness h;
  h.show([] { homeRows({7, 30}); });
  for (int i = 0; i < 6; ++i) h.right();
  ASSERT_EQ(h.focusedLabel(), "0:6");
  h.right();
  EXPECT_EQ(h.focusedLabel(), "0:6");
  // Down goes to the card the viewer sees below, and along the long row the next card, partly
  // off the screen, is reachable (the row scrolls to it).
  h.down();
  const auto below = h.focused();
  ASSERT_TRUE(below);
  EXPECT_EQ(below->label.substr(0, 2), "1:");
  EXPECT_GE(below->rect.x, 0.0f);
  EXPECT_LE(below->rect.right(), kDisplayWidth);
  for (int i = 0; i < 40; ++i) h.right();
  EXPECT_EQ(h.focusedLabel(), "1:29");
  EXPECT_LE(h.focused()->rect.right(), kDisplayWidth);
}

// A clip a page pushes around a row inside its scroll area (only the row's first item shows) hides
// the rest of the row from the arrows: Down from the end of the top row lands on the one item that
// shows, as in the frame that drew it.
TEST(Focus, AnItemAClipHidesInsideAScrollAreaTakesNoArrow) {
  Harness h;
  h.show([] {
    beginScroll("page", Axis::vertical, {900, 500});
    beginHStack(20);
    button("t1", "Top one");
    button("t2", "Top two");
    button("t3", "Top three");
    endHStack();
    vspace(30);
    const Vec2 at = cursor();
    pushClip({at.x, at.y, 150, 200});
    beginHStack(20);
    button("b1", "Bottom one");
    button("b2", "Bottom two");
    button("b3", "Bottom three");
    endHStack();
    popClip();
    endScroll();
  });
  h.settle();
  ASSERT_TRUE(h.focusOn("Top three"));
  h.down();
  EXPECT_EQ(h.focusedLabel(), "Bottom one");
}

class TabBar : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TabItem> tabs;
    for (const char* tag : {"a", "b", "c"}) {
      const std::string name = tag;
      tabs.push_back({name, "Tab " + name, "film", std::make_shared<FunctionScreen>(name, [] { homeRows({12, 12}); })});
    }
    h.setRoot(std::make_shared<TabView>(std::move(tabs), [this] { return selected; },
                                        [this](const std::string& tag) { selected = tag; }));
    h.settle();
  }
  Harness h;
  std::string selected = "b";
};

TEST_F(TabBar, DownLandsOnTheRowsFirstCardThenWhereTheViewerLeftTheRow) {
  ASSERT_EQ(h.focusedLabel(), "Tab b");
  h.down();
  EXPECT_EQ(h.focusedLabel(), "0:0") << "not the card under the tab";
  h.right();
  h.right();
  h.up();
  EXPECT_EQ(h.focusedLabel(), "Tab b");
  h.down();
  EXPECT_EQ(h.focusedLabel(), "0:2");
  // Left in the second row, then back to the bar: down returns there.
  h.down();
  h.left();
  h.back();
  EXPECT_EQ(h.focusedLabel(), "Tab b");
  h.down();
  EXPECT_EQ(h.focusedLabel(), "1:1");
  // Another tab's screen has its own memory: its first card first.
  h.up();
  h.up();
  h.right();
  EXPECT_EQ(selected, "c");
  h.down();
  EXPECT_EQ(h.focusedLabel(), "0:0");
}

TEST_F(TabBar, ATabSetInCodeStaysShownWhileTheFocusIsOnTheBar) {
  ASSERT_EQ(h.focusedLabel(), "Tab b");
  selected = "c";
  h.settle();
  EXPECT_EQ(selected, "c");
  EXPECT_EQ(h.focusedLabel(), "Tab c");
  // The bar still follows its focus afterwards.
  h.left();
  EXPECT_EQ(selected, "b");
  EXPECT_EQ(h.focusedLabel(), "Tab b");
}

// A tab whose stack the viewer goes down: a screen pushed from its root, or shown again when a
// cover over it closes, has the focus, never the tab bar above it.
class TabStack : public ::testing::Test {
 protected:
  void SetUp() override {
    grid = std::make_shared<FunctionScreen>("Grid", [this] {
      if (loaded) {
        lazyRow("cards", cards, {288, 162}, [](int i) { return std::to_string(i); }, [&](int i) {
          if (cardButton({}, {288, 162}, {}, {true, false, Role::card, "card " + std::to_string(i)})) covered = true;
        });
      }
      fullScreenCover("detail", covered, [] { return std::make_shared<FunctionScreen>("Detail", [] { text("Detail"); }); });
    });
    stack = std::make_shared<NavigationStack>(std::make_shared<FunctionScreen>("Home", [this] {
      button("other", "Other");
      if (button("open", "Open")) push(grid);
    }));
    std::vector<TabItem> tabs = {{"a", "Tab a", "film", stack},
                                 {"b", "Tab b", "tv", std::make_shared<FunctionScreen>("b", [] {})}};
    h.setRoot(std::make_shared<TabView>(std::move(tabs), [this] { return selected; },
                                        [this](const std::string& tag) { selected = tag; }));
    h.settle();
  }
  Harness h;
  std::string selected = "a";
  bool loaded = false;
  bool covered = false;
  int cards = 4;
  std::shared_ptr<NavigationStack> stack;
  ScreenPtr grid;
};

TEST_F(TabStack, APushedScreenTakesTheFocusOnceItHasAnItemAndBackReturnsItToTheItemThatPushed) {
  h.down();
  h.down();
  ASSERT_EQ(h.focusedLabel(), "Open");
  h.select();
  ASSERT_EQ(stack->depth(), 2u);
  // Still loading: nothing of the grid to focus, and the bar does not take it meanwhile.
  EXPECT_FALSE(h.focused()) << h.focusedLabel();
  loaded = true;
  h.settle();
  EXPECT_EQ(h.focusedLabel(), "card 0");
  h.right();
  h.back();
  EXPECT_EQ(stack->depth(), 1u);
  EXPECT_EQ(h.focusedLabel(), "Open");

  // A screen that never gets an item: the first arrow brings the focus to the bar.
  loaded = false;
  h.select();
  ASSERT_EQ(stack->depth(), 2u);
  EXPECT_FALSE(h.focused());
  h.up();
  EXPECT_EQ(h.focusedLabel(), "Tab a");
  EXPECT_EQ(selected, "a");
}

TEST_F(TabStack, ACoverClosingGivesTheFocusBackToItsItemOrElseToTheScreenBeneath) {
  loaded = true;
  h.down();
  h.down();
  h.select();
  ASSERT_EQ(h.focusedLabel(), "card 0");
  h.right();
  h.right();
  h.select();
  ASSERT_EQ(h.topLayer().kind, LayerKind::cover);
  h.back();
  EXPECT_EQ(h.focusedLabel(), "card 2");
  // The card went while the cover was up: the grid's first card, not the bar.
  h.select();
  ASSERT_EQ(h.topLayer().kind, LayerKind::cover);
  cards = 2;
  h.back();
  EXPECT_EQ(h.topLayer().kind, LayerKind::root);
  EXPECT_EQ(h.focusedLabel(), "card 0");
}

// A tab whose screen has a button that a task disables or hides while it runs, above a row of
// cards and a few rows.
class BusyButton : public ::testing::Test {
 protected:
  void SetUp() override {
    auto screen = std::make_shared<FunctionScreen>("Busy", [this] {
      text("tapped " + std::to_string(rowTaps));
      if (reloading) {
        spinner("Loading");
        return;
      }
      {
        ButtonOptions options;
        options.enabled = !busy;
        if (button("play", "Play", options)) ++presses;
      }
      lazyRow("cast", 2, {288, 162}, {}, [](int i) {
        cardButton({}, {288, 162}, {}, {true, false, Role::card, "cast " + std::to_string(i)});
      });
      for (int i = 0; i < 3; ++i) {
        if (focusable("row" + std::to_string(i), {1400, 60}, {}, {.label = "row " + std::to_string(i)}) && i == 0) {
          ++rowTaps;
        }
      }
      fullScreenCover("results", covered, [] { return std::make_shared<FunctionScreen>("Results", [] { button("pick", "Pick"); }); });
    });
    std::vector<TabItem> tabs = {{"a", "Tab a", "film", std::make_shared<NavigationStack>(screen)},
                                 {"b", "Tab b", "tv", std::make_shared<FunctionScreen>("b", [] {})}};
    h.setRoot(std::make_shared<TabView>(std::move(tabs), [this] { return selected; },
                                        [this](const std::string& tag) { selected = tag; }));
    h.down();
    ASSERT_TRUE(h.focusOn("Play"));
  }
  Harness h;
  std::string selected = "a";
  bool busy = false;
  bool reloading = false;
  bool covered = false;
  int presses = 0;
  int rowTaps = 0;
};

TEST_F(BusyButton, AButtonDisabledByItsTaskGetsTheFocusBackWhenEnabledUnlessTheViewerMovedIt) {
  // The task runs: the focus waits in the screen, on the item nearest to the button.
  h.select();
  busy = true;
  h.settle();
  EXPECT_EQ(h.focusedLabel(), "cast 0");
  // The task ends: back on the button, where a second Enter tries again.
  busy = false;
  h.settle();
  EXPECT_EQ(h.focusedLabel(), "Play");
  h.select();
  EXPECT_EQ(presses, 2);

  // A cover the task opened: Back lands on the button.
  busy = true;
  h.settle();
  busy = false;
  covered = true;
  h.settle();
  ASSERT_EQ(h.topLayer().kind, LayerKind::cover);
  h.back();
  EXPECT_EQ(h.focusedLabel(), "Play");

  // The viewer moved the focus meanwhile: it stays where the viewer put it.
  busy = true;
  h.settle();
  h.right();
  ASSERT_EQ(h.focusedLabel(), "cast 1");
  busy = false;
  h.settle();
  EXPECT_EQ(h.focusedLabel(), "cast 1");
}

// An item busy with its own task keeps the focus the viewer gave it: a press on it does nothing
// (and none is kept for when the task ends), a long press neither, and the arrows move from it
// and back to it as from the ready item. Nothing else is pressed meanwhile.
TEST(BusyItem, KeepsTheFocusDropsItsPressesAndLetsTheArrowsMove) {
  Harness h;
  bool busy = false;
  int presses = 0, longPresses = 0, cardPresses = 0;
  h.show([&] {
    if (focusable("play", {300, 80}, {}, {.label = "Play", .busy = busy})) ++presses;
    if (lastItemLongPressed()) ++longPresses;
    lazyRow("cast", 2, {288, 162}, {}, [&](int i) {
      if (cardButton({}, {288, 162}, {}, {.role = Role::card, .label = "cast " + std::to_string(i)})) ++cardPresses;
    });
  });
  ASSERT_TRUE(h.focusOn("Play"));
  h.select();
  ASSERT_EQ(presses, 1);
  busy = true;
  h.settle();
  auto play = h.focused();
  ASSERT_TRUE(play);
  EXPECT_EQ(play->label, "Play");
  EXPECT_TRUE(play->busy);
  EXPECT_FALSE(play->enabled) << "a press does nothing";
  for (int i = 0; i < 3; ++i) h.select();
  h.longPress();
  h.runFor(1);
  EXPECT_EQ(h.focusedLabel(), "Play");
  h.down();
  EXPECT_EQ(h.focusedLabel(), "cast 0");
  h.up();
  EXPECT_EQ(h.focusedLabel(), "Play");
  busy = false;
  h.settle();
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(longPresses, 0);
  EXPECT_EQ(cardPresses, 0);
  play = h.focused();
  EXPECT_TRUE(play && play->enabled && !play->busy);
  h.select();
  EXPECT_EQ(presses, 2);

  // The viewer moved off it while busy: the focus stays where the viewer put it.
  busy = true;
  h.down();
  busy = false;
  h.settle();
  EXPECT_EQ(h.focusedLabel(), "cast 0");
}

TEST_F(BusyButton, AScreenThatReloadsGivesTheFocusBackToItsItemWithoutPassingThroughTheBar) {
  // Nothing of the screen is left to focus: the focus waits for the screen, not on the tab bar.
  reloading = true;
  h.settle();
  EXPECT_NE(h.focusedLabel(), "Tab a");
  reloading = false;
  h.settle();
  EXPECT_EQ(h.focusedLabel(), "Play");
  // The same with an arrow pressed meanwhile: the arrow shows the focus on the bar, the viewer's
  // choice, which a reloaded screen leaves alone.
  reloading = true;
  h.settle();
  h.right();
  EXPECT_EQ(h.focusedLabel(), "Tab a");
  reloading = false;
  h.settle();
  EXPECT_EQ(h.focusedLabel(), "Tab a");
}

// A list of rows under the tab bar, like the search results or the settings (the tab bar lies
// beyond their middle on either side).
TEST(Focus, SidewaysWithNothingThereStaysAndOnlyUpFromTheTopReachesTheBar) {
  Harness list;
  std::string tab = "a";
  std::vector<TabItem> tabs;
  for (const char* tag : {"a", "b"}) {
    tabs.push_back({tag, std::string("Tab ") + tag, "film", std::make_shared<FunctionScreen>(tag, [] {
      for (int i = 0; i < 3; ++i) focusable("row" + std::to_string(i), {1400, 60}, {}, {.label = "row " + std::to_string(i)});
    })});
  }
  list.setRoot(std::make_shared<TabView>(std::move(tabs), [&] { return tab; }, [&](const std::string& t) { tab = t; }));
  list.down();
  list.down();
  ASSERT_EQ(list.focusedLabel(), "row 1");
  for (RemoteKey key : {RemoteKey::right, RemoteKey::left}) {
    list.press(key);
    EXPECT_EQ(list.focusedLabel(), "row 1");
    EXPECT_EQ(tab, "a");
  }
  list.up();
  list.up();
  EXPECT_EQ(list.focusedLabel(), "Tab a");
  // Along the bar the arrows still choose the tab.
  list.right();
  EXPECT_EQ(tab, "b");
}

// A page pushed over a tab that paints its own background over the whole layer hides the tab bar
// drawn under it (the Trakt pairing): the focus stays in the page. No arrow from its control, nor
// one pressed while it waits with no control yet, reaches the hidden bar or changes the tab; the
// control takes the focus once it shows. A page that leaves the bar in sight (none, or a
// translucent fill) still reaches it with Up from its top.
TEST(Focus, APageThatCoversTheTabBarKeepsTheFocusInsideItWithEveryArrow) {
  struct Case {
    const char* name;
    std::optional<Color> fill;
    bool barHidden;
  };
  const Case cases[] = {{"opaque", Color::background(), true},
                        {"translucent", Color::background().withAlpha(0.5f), false},
                        {"none", std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    std::string tab = "a";
    bool ready = false;
    auto page = std::make_shared<FunctionScreen>("Page", [&] {
      if (c.fill) fillBackground(*c.fill);
      if (!ready) {
        text("Waiting");
        return;
      }
      ButtonOptions wide;
      wide.minWidth = 300;
      button("retry", "Retry", wide);
    });
    auto stack = std::make_shared<NavigationStack>(std::make_shared<FunctionScreen>("Root", [&] {
      if (button("open", "Open")) push(page);
    }));
    std::vector<TabItem> tabs = {{"a", "Tab a", "film", stack},
                                 {"b", "Tab b", "tv", std::make_shared<FunctionScreen>("b", [] {})}};
    h.setRoot(std::make_shared<TabView>(std::move(tabs), [&] { return tab; }, [&](const std::string& t) { tab = t; }));
    h.down();
    ASSERT_EQ(h.focusedLabel(), "Open");
    h.select();
    ASSERT_EQ(stack->depth(), 2u);
    // Waiting, with nothing to focus: an arrow leaves the focus nowhere rather than on the bar.
    if (c.barHidden) {
      for (RemoteKey key : {RemoteKey::up, RemoteKey::left, RemoteKey::right, RemoteKey::down}) {
        h.press(key);
        EXPECT_FALSE(h.focused()) << h.focusedLabel();
        EXPECT_EQ(tab, "a");
        EXPECT_EQ(stack->depth(), 2u);
      }
      EXPECT_FALSE(h.find(Role::tab, "Tab a")->focusable) << "hidden under the page";
      EXPECT_EQ(h.runFor(1.0), 0) << "the hidden bar keeps the loop drawing";
    }
    ready = true;
    h.settle();
    ASSERT_EQ(h.focusedLabel(), "Retry");
    for (RemoteKey key : {RemoteKey::up, RemoteKey::left, RemoteKey::right, RemoteKey::down}) {
      h.press(key);
      if (c.barHidden || key != RemoteKey::up) {
        EXPECT_EQ(h.focusedLabel(), "Retry");
      } else {
        EXPECT_EQ(h.focusedLabel(), "Tab a") << "the bar in sight is reached from the page's top";
        ASSERT_TRUE(h.focusOn("Retry"));
      }
      EXPECT_EQ(tab, "a");
      EXPECT_EQ(stack->depth(), 2u);
    }
    // Back still leaves the page, and the bar is in reach again under the root.
    h.back();
    EXPECT_EQ(stack->depth(), 1u);
    EXPECT_EQ(h.focusedLabel(), "Open");
    h.up();
    EXPECT_EQ(h.focusedLabel(), "Tab a");
  }
}

// Each change of what the screen shows is drawn in the next frame, as the window's loop draws:
// only when the runtime asks for a frame.
TEST_F(BusyButton, WhatAPressChangedIsDrawnWithoutFurtherInput) {
  h.down();
  h.down();
  ASSERT_EQ(h.focusedLabel(), "row 0");
  h.runtime().keyDown(RemoteKey::select);
  h.runFor(0.1);
  h.runtime().keyUp(RemoteKey::select);
  ASSERT_EQ(rowTaps, 1);
  h.runFor(1);
  EXPECT_TRUE(h.shows("tapped 1"));
}

}  // namespace
}  // namespace tavek::ui
