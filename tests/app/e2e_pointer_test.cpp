// The pointer on the application's screens against the loopback world: a click presses what the
// viewer sees under it, or nothing. Rows scrolled under the tabs or under a column's heading take
// no click, a click on a tab opens it from wherever the focus was, and a click away from a field
// being edited ends the edit, so that what is typed next does not go into it.
#include "app/content_view.hpp"
#include "e2e_fixture.hpp"

namespace tavek::app {
namespace {

class PointerTest : public WorldTest {
 protected:
  void open(AppCoordinator::Tab tab) {
    makeApp();
    app->setTab(tab);
    content = std::make_shared<ContentView>(app);
    h.setRoot(content);
    h.settle();
  }
  ui::Rect rectOf(ui::Role role, const std::string& label) {
    const auto e = h.find(role, label);
    EXPECT_TRUE(e) << label;
    return e ? e->rect : ui::Rect{};
  }
  ui::Rect tab(const std::string& label) { return rectOf(ui::Role::tab, label); }
  void clickAt(ui::Vec2 at) {
    h.runtime().mouseMove(at);
    h.runtime().mouseButton(true);
    h.runtime().mouseButton(false);
    h.settle();
  }
  // A card of the top layer whose rectangle lies under `at`, drawn or not.
  std::optional<ui::Element> cardUnder(ui::Vec2 at) {
    const int top = static_cast<int>(h.layers().size()) - 1;
    for (const auto& e : h.elements())
      if (e.role == ui::Role::card && e.layer == top && e.rect.contains(at)) return e;
    return std::nullopt;
  }
  bool homeLoaded() {
    return h.waitUntil([&] { return h.shows("Popular") && !h.find(ui::Role::spinner, "Loading movies…"); }, 60);
  }

  ui::Harness h;
  std::shared_ptr<ContentView> content;
};

// Down three times scrolls the home's first row up under the tabs: a click on the Series tab, or
// on the blank space beside the tabs, opens none of the films whose cards lie hidden there.
TEST_F(PointerTest, TheHomesRowsUnderItsTabsTakeNoClick) {
  open(AppCoordinator::Tab::movies);
  ASSERT_TRUE(homeLoaded());
  const ui::Rect series = tab("Series"), search = tab("Search");
  const ui::Vec2 beside{search.x - 100, search.centre().y};
  for (int i = 0; i < 3; ++i) h.down();
  ASSERT_TRUE(h.waitUntil([&] { return cardUnder(series.centre()) && cardUnder(beside); }, 30))
      << "no card lies under the Series tab and beside the tabs";
  const std::size_t layers = h.layers().size();

  clickAt(beside);
  EXPECT_EQ(h.layers().size(), layers) << "a hidden film opened";
  EXPECT_EQ(app->selectedTab(), AppCoordinator::Tab::movies);
  clickAt(series.centre());
  EXPECT_EQ(h.layers().size(), layers) << "a hidden film opened";
  EXPECT_EQ(app->selectedTab(), AppCoordinator::Tab::series);
  EXPECT_EQ(h.focusedLabel(), "Series");
}

// From a card of the Series tab, one click on Movies opens Movies; from the search's results, one
// click on Settings opens the settings, and the next click presses the settings row it is on.
TEST_F(PointerTest, OneClickOnATabOpensItFromTheContent) {
  open(AppCoordinator::Tab::series);
  ASSERT_TRUE(h.waitUntil([&] { return !h.all(ui::Role::card).empty(); }, 60));
  h.down();
  h.right();
  ASSERT_EQ(h.focused()->role, ui::Role::card);
  clickAt(tab("Movies").centre());
  EXPECT_EQ(app->selectedTab(), AppCoordinator::Tab::movies);
  EXPECT_EQ(h.focusedLabel(), "Movies");

  clickAt(tab("Search").centre());
  ASSERT_EQ(app->selectedTab(), AppCoordinator::Tab::search);
  ASSERT_TRUE(h.focusOn("Movies, series and people"));
  h.typeIntoFocused("matrix");
  ASSERT_TRUE(h.waitUntil([&] { return h.find(ui::Role::button, "The Matrix").has_value(); }, 30));
  ASSERT_TRUE(h.focusOn("The Matrix"));
  const std::size_t layers = h.layers().size();
  clickAt(tab("Settings").centre());
  EXPECT_EQ(app->selectedTab(), AppCoordinator::Tab::settings);
  // The next click, on a row of the settings, opens that row's sign-in, not a search result.
  clickAt(rectOf(ui::Role::button, platform::localized("sosac_login")).centre());
  EXPECT_TRUE(h.waitUntil([&] { return settingsLoginView(*content) != nullptr; }, 30));
  EXPECT_EQ(h.layers().size(), layers);
}

// On Sosac's sign-in: a click on User name, "user" typed, then a click on the Series tab opens
// Series and ends the edit; what is typed after it goes into no field.
TEST_F(PointerTest, AClickAwayFromASignInsFieldEndsItsEdit) {
  open(AppCoordinator::Tab::settings);
  ASSERT_TRUE(h.focusOn(platform::localized("sosac_login")));
  h.select();
  ASSERT_TRUE(h.waitUntil([&] { return settingsLoginView(*content) != nullptr; }, 30));
  h.settle();
  clickAt(rectOf(ui::Role::field, "User name").centre());
  ASSERT_TRUE(h.runtime().isEditingText());
  h.runtime().textInput("user");
  h.settle();
  const auto login = settingsLoginView(*content);
  ASSERT_TRUE(login);

  clickAt(tab("Series").centre());
  h.runtime().textInput("xyz");
  h.settle();
  EXPECT_EQ(app->selectedTab(), AppCoordinator::Tab::series);
  EXPECT_EQ(h.focusedLabel(), "Series");
  EXPECT_FALSE(h.runtime().isEditingText());
  EXPECT_EQ(login->model()->username, "user");
}

// A series page whose seasons column scrolled: the season under the column's heading takes no
// click, and the one the viewer sees does.
TEST_F(PointerTest, ASeriesSeasonsUnderTheirHeadingTakeNoClick) {
  test::World::SeriesLook look;
  look.seasons = 12;
  world->setSeriesLook(look);
  makeApp();
  h.setRoot(app->makeSeriesDetail(test::World::firstSeriesId));
  ASSERT_TRUE(h.waitUntil([&] { return h.showsOnTop("Episode 1"); }, 60));
  ASSERT_TRUE(h.focusOn("Season 12"));
  const auto heading = h.find(ui::Role::text, "Seasons");
  ASSERT_TRUE(heading);
  const ui::Vec2 at = heading->rect.centre();
  std::optional<ui::Element> hidden;
  ASSERT_TRUE(h.waitUntil([&] {
    for (const auto& e : h.elements())
      if (e.focusable && e.rect.contains(at)) hidden = e;
    return hidden.has_value();
  }, 30)) << "no season lies under the heading";
  const std::string focused = h.focusedLabel();
  const std::size_t asked = world->requestsTo("tmdb").size();
  clickAt(at);
  EXPECT_EQ(h.focusedLabel(), focused) << hidden->label << " took the click";
  EXPECT_EQ(world->requestsTo("tmdb").size(), asked) << hidden->label << " was selected";

  clickAt(rectOf(ui::Role::card, "Season 11").centre());
  EXPECT_EQ(h.focusedLabel(), "Season 11");
}

}  // namespace
}  // namespace tavek::app
