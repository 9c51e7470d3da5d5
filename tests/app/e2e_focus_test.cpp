// The remote alone on the whole application against the loopback world: where the focus is at
// start, and what the screen shows of the focused row as the focus goes down and back up.
#include <algorithm>
#include <cstdlib>

#include "app/content_view.hpp"
#include "e2e_fixture.hpp"

namespace tavek::app {
namespace {

// The vertical scroll region that holds the most of the page: the screen's own.
std::optional<ui::Element> pageScroll(const ui::Harness& h) {
  std::optional<ui::Element> page;
  for (const auto& e : h.all(ui::Role::scroll))
    if (!page || e.rect.h * e.rect.w > page->rect.h * page->rect.w) page = e;
  return page;
}

// Whether all of a text lies inside the page's shown area.
bool textShows(const ui::Harness& h, const std::string& label) {
  const auto page = pageScroll(h);
  const auto text = h.find(ui::Role::text, label);
  return page && text && text->rect.y >= page->rect.y - 0.5f && text->rect.bottom() <= page->rect.bottom() + 0.5f;
}

// The heading of the focused card's row: the nearest of `headings` above it.
std::string headingOfFocus(const ui::Harness& h, const std::vector<std::string>& headings) {
  const auto focused = h.focused();
  if (!focused) return {};
  std::string best;
  float bestGap = 1e9f;
  for (const auto& e : h.all(ui::Role::text)) {
    if (std::find(headings.begin(), headings.end(), e.label) == headings.end()) continue;
    const float gap = focused->rect.y - e.rect.bottom();
    if (gap >= -1 && gap < bestGap) {
      bestGap = gap;
      best = e.label;
    }
  }
  return best;
}

const std::vector<std::string> kMovieHeadings = {
    "New with streams", "Upcoming",          "Top rated",        "Now in cinemas", "Popular",
    "Most watched",     "Dubbed",            "Trending on Trakt", "Popular on Trakt", "Trakt favourites"};

// The first frame that shows the home, while its rows load, shows the focus on the selected tab:
// the viewer sees where an arrow goes before pressing one.
TEST_F(WorldTest, TheHomeShowsItsFocusFromItsFirstFrame) {
  world->holdReplies("tmdb");
  makeApp();
  app->setTab(AppCoordinator::Tab::movies);
  ui::Harness h;
  h.runtime().setRoot(std::make_shared<ContentView>(app));
  h.frame();  // the first frame, as the window draws it
  ASSERT_TRUE(h.find(ui::Role::tab, "Movies"));
  auto focused = h.focused();
  EXPECT_TRUE(focused && focused->role == ui::Role::tab && focused->label == "Movies")
      << (focused ? focused->label : std::string("nothing is focused"));
  ASSERT_TRUE(h.waitUntil([&] { return h.find(ui::Role::spinner, "Loading movies…").has_value(); }, 30));
  focused = h.focused();
  EXPECT_TRUE(focused && focused->label == "Movies") << "while the rows load";
  world->releaseReplies("tmdb");
}

// Going back up the home's rows, each focused row's heading shows; the first row's focus puts
// the page at its top, and so does the tab bar's above it.
TEST_F(WorldTest, TheHomeShowsTheFocusedRowsHeadingAndIsAtItsTopWithTheFocusOnItsFirstRow) {
  makeApp();
  app->setTab(AppCoordinator::Tab::movies);
  ui::Harness h;
  h.setRoot(std::make_shared<ContentView>(app));
  // Every row of the world in (a row arriving later would move the others).
  const auto allRows = [&] {
    for (const char* row : {"New with streams", "Upcoming", "Top rated", "Now in cinemas", "Popular", "Most watched",
                            "Dubbed"})
      if (!h.shows(row)) return false;
    return !h.find(ui::Role::spinner, "Loading movies…");
  };
  ASSERT_TRUE(h.waitUntil(allRows, 30));
  h.settle();
  ASSERT_EQ(h.focusedLabel(), "Movies");
  h.down();
  const std::string firstRow = headingOfFocus(h, kMovieHeadings);
  ASSERT_EQ(firstRow, "New with streams") << "Down from the bar enters the first row";
  for (int i = 0; i < 8 && headingOfFocus(h, kMovieHeadings) != "Popular"; ++i) h.down();
  ASSERT_EQ(headingOfFocus(h, kMovieHeadings), "Popular");
  EXPECT_TRUE(textShows(h, "Popular"));
  ASSERT_NE(pageScroll(h)->value, "0") << "the page scrolled down to the row";
  for (int up = 1; up <= 8; ++up) {
    h.up();
    const auto focused = h.focused();
    ASSERT_TRUE(focused);
    SCOPED_TRACE(::testing::Message() << "Up " << up << ": " << focused->label);
    if (focused->role == ui::Role::tab) {
      EXPECT_EQ(pageScroll(h)->value, "0");
      return;
    }
    const std::string heading = headingOfFocus(h, kMovieHeadings);
    EXPECT_TRUE(textShows(h, heading)) << heading;
    if (heading == firstRow) {
      EXPECT_EQ(pageScroll(h)->value, "0") << "the first row is the page's first control";
    }
  }
  ADD_FAILURE() << "Up never reached the tab bar";
}

}  // namespace
}  // namespace tavek::app
