// Where the remote's arrows take the focus: only to what the viewer can see, down from the tab
// bar onto the row where the viewer left it, and a tab chosen in code stays chosen; where the
// focus goes when a screen is pushed or popped and when a cover closes.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tavek::ui
